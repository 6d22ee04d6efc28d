# Throughput of one whole load in a fresh process against the file's size.
#   gnuplot -e "datafile='throughput.dat'; outfile='throughput.png'" throughput.gp
# throughput.dat is written by summary.py: size, then MB/s per loader.
set terminal pngcairo size 900,560 font "sans,11"
set output outfile
set title "Loading an INI file in a fresh process (median of the runs)"
set xlabel "file size (bytes)"
set ylabel "throughput (MB/s = 10^6 bytes/s)"
set logscale xy
set format x "10^{%L}"
set grid xtics ytics mxtics mytics lc rgb "#dddddd"
set key bottom right box opaque
set datafile missing "NaN"
plot datafile using 1:6 title "read+memchr (lower limit)" with linespoints lw 2 dt 2 pt 6 lc rgb "#777777", \
     datafile using 1:2 title "VeltPlg (Create+Release)" with linespoints lw 3 pt 7 lc rgb "#d62728", \
     datafile using 1:3 title "inih (no-op handler)" with linespoints lw 2 pt 5 lc rgb "#1f77b4", \
     datafile using 1:4 title "SimpleIni (LoadFile)" with linespoints lw 2 pt 9 lc rgb "#2ca02c", \
     datafile using 1:5 title "GLib GKeyFile" with linespoints lw 2 pt 11 lc rgb "#9467bd"
