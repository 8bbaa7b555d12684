# Draws bench/compare's chart: output bytes over input bytes, one group of
# bars per item, one bar per program or family of programs. Called with
#   gnuplot -e "datafile='...'; outfile='...'; columns=N" bench/compare.gp
# The output file's name ends in .svg or .png. Missing bars (NaN) are results that were lossy, failed or were not run.
if (outfile[strlen(outfile)-3:] eq ".png") {
    set terminal pngcairo size 1300,560 font "sans,10" background rgb "white"
} else {
    set terminal svg size 1300,560 dynamic font "sans,11" background rgb "white"
}
set output outfile
set title "Output size relative to the MNG-VLC input, every frame (lower is better, log scale)"
set style data histograms
set style histogram clustered gap 1
set style fill solid 0.85 border -1
set boxwidth 0.9
set logscale y
set format y "%g"
set yrange [*:*]
set grid ytics
set ylabel "output bytes / input bytes"
set xtics rotate by -30 nomirror
set key outside right top vertical
set datafile missing "NaN"
plot for [c=2:columns+1] datafile using c:xtic(1) title columnheader(c)
