# (watch targets)
