# (shell targets)
