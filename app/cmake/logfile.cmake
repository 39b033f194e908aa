# (logfile targets)
