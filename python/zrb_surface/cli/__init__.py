"""The command-line tools of zrb_surface; each module's main(argv) is one command.

zrb-csv, zrb-plot, zrb-sweep, zrb-sensitivity, zrb-fit. Exit status 0 on
success, 1 when some run failed, 2 for a usage error or unusable input or
output (with a message naming the file), 130 when Ctrl-C (or SIGTERM for
zrb-sweep) stopped it: the runs going on stop within a moment and what had
finished is written.
"""

# The commands only write figure files: they draw off screen whatever
# backend the user's matplotlib would choose. The library's figure modules
# leave the backend alone, so that in a notebook they still show inline.
try:
    import matplotlib
except ImportError:  # zrb-csv draws nothing; the commands that draw import matplotlib (a dependency of theirs)
    pass
else:
    matplotlib.use("Agg")
