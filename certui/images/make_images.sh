#!/usr/bin/env bash
# Draws the window's pictures once with ImageMagick; the results are
# committed and compiled into the library (certui.qrc).
#  - medium buttons: <BASE>_N/_P (Korean) and _NE/_PE (English), 50x60 PNG
#  - logos: Logo.bmp and RoruvIzidLogo.bmp, 371x81 BMP3
#  - certificate states: Cert_Valid/Cert_Invalid/Cert_Renewal.bmp, 48x48 BMP3
set -euo pipefail
cd "$(dirname "$0")"
declare -A COLOUR=([HDD]=steelblue [MOVE]=seagreen [USIM]=darkorange [TOKEN]=slategray [SMCARD]=goldenrod [PHONE]=mediumpurple)
for base in HDD MOVE USIM TOKEN SMCARD PHONE; do
  for state in N P; do
    for lang in "" E; do
      bg=white; [ "$state" = P ] && bg=lightgray
      mark=""; [ "$lang" = E ] && mark="-draw \"rectangle 40,2 47,9\""
      eval convert -size 50x60 "xc:$bg" -fill "${COLOUR[$base]}" -stroke black \
        -draw "\"roundrectangle 8,6 42,40 4,4\"" -fill black -stroke none $mark \
        -draw "\"rectangle 8,46 $((8 + ${#base} * 5)),52\"" -strip "PNG24:${base}_${state}${lang}.png"
    done
  done
done
convert -size 371x81 xc:white -fill navy -draw "rectangle 0,0 370,12" -fill steelblue \
  -draw "circle 40,46 40,22" -fill navy -draw "rectangle 80,38 330,54" -strip bmp3:Logo.bmp
convert -size 371x81 xc:white -fill darkorange -draw "rectangle 0,0 370,12" -fill darkorange \
  -draw "circle 40,46 40,22" -fill black -draw "rectangle 80,38 330,54" -strip bmp3:RoruvIzidLogo.bmp
convert -size 48x48 xc:white -fill forestgreen -draw "circle 24,24 24,4" -strip bmp3:Cert_Valid.bmp
convert -size 48x48 xc:white -fill firebrick -draw "circle 24,24 24,4" -strip bmp3:Cert_Invalid.bmp
convert -size 48x48 xc:white -fill goldenrod -draw "circle 24,24 24,4" -strip bmp3:Cert_Renewal.bmp
