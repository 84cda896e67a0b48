# SPDX-License-Identifier: MIT
# Time against the number of archives: varnox, the floor and the peers.
set terminal svg size 720,440 dynamic
set output outfile
set title "Listing N small zips (median of hyperfine runs)"
set xlabel "archives"
set ylabel "seconds"
set logscale xy
set key left top
stats datafile nooutput
columns = STATS_columns
plot for [c=2:columns] datafile using 1:c with linespoints \
  title (c == 2 ? "shell loop of unzip -l (floor)" : c == 3 ? "varnox v" : c == 4 ? "atool -e -l" : c == 5 ? "patool list" : "dtrx -l")
