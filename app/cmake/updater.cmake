# (updater targets)
