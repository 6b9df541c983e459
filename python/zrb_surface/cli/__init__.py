"""The command-line tools of zrb_surface; each module's main(argv) is one command.

zrb-csv, zrb-plot, zrb-sweep, zrb-sensitivity, zrb-fit. Exit status 0 on
success, 1 when some run failed, 2 for a usage error or unusable input or
output (with a message naming the file).
"""
