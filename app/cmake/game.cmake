# (game targets)
