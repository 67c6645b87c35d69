#!/usr/bin/env bash
# Draws the window's pictures with ImageMagick and the Nanum fonts
# (fonts-nanum); the results are committed and compiled into the library
# (certui.qrc). Run again after changing a medium's name in the language
# files: each button carries the name the window's language gives it.
#  - medium buttons: <BASE>_N/_P (Korean) and _NE/_PE (English), 50x60 PNG:
#    a drawing of the medium over its name (DLG_BUTTONMEDIA_* of
#    ../lang/KOR.utf8.ini and ../lang/ENG.ini), _P framed as pressed
#  - logos: Logo.bmp and RoruvIzidLogo.bmp, 371x81 BMP3, the system's name
#  - certificate states: Cert_Valid (calendar: within its dates),
#    Cert_Invalid (cross) and Cert_Renewal (clock), 48x48 BMP3
set -euo pipefail
cd "$(dirname "$0")"
FONTS=/usr/share/fonts/truetype/nanum
BOLD=$FONTS/NanumGothicBold.ttf
[ -f "$BOLD" ] || { echo "make_images.sh: $BOLD missing (apt-get install fonts-nanum)" >&2; exit 1; }
TMP=$(mktemp -d)
trap 'rm -rf "$TMP"' EXIT

# One value of a language file's [UserInterface] section.
name_of() {
  sed -n "s/^$2=//p" "../lang/$1" | head -n 1 | tr -d '\r'
}

# The drawing of a medium on a 50x32 transparent canvas.
draw_medium() {
  local base=$1 out=$2
  local c=(-size 50x32 xc:none -strokewidth 1.5)
  case $base in
    HDD)  # a drive's case seen from above: platter, spindle and arm
      convert "${c[@]}" -fill '#d9dde3' -stroke '#3c4650' -draw 'roundrectangle 6,1 43,30 4,4' \
        -fill '#aab4c0' -stroke '#3c4650' -draw 'circle 21,14 21,3' \
        -fill '#3c4650' -stroke none -draw 'circle 21,14 21,11' \
        -stroke '#b03a2e' -strokewidth 2.5 -draw 'line 38,5 25,17' \
        -fill '#3c4650' -stroke none -draw 'circle 38,5 38,3' -draw 'rectangle 10,26 14,28' "$out" ;;
    MOVE)  # a USB stick: plug and body
      convert "${c[@]}" -fill '#c9ced6' -stroke '#3c4650' -draw 'rectangle 2,10 14,22' \
        -fill '#3c4650' -stroke none -draw 'rectangle 5,13 8,15' -draw 'rectangle 5,17 8,19' \
        -fill '#2e86c1' -stroke '#1b4f72' -draw 'roundrectangle 14,6 47,26 4,4' \
        -fill white -stroke none -draw 'rectangle 20,14 40,17' "$out" ;;
    USIM)  # a SIM card with its cut corner and chip
      convert "${c[@]}" -fill '#f2f3f4' -stroke '#3c4650' -draw 'polygon 12,1 34,1 40,7 40,30 12,30' \
        -fill '#d4ac0d' -stroke '#7d6608' -draw 'roundrectangle 18,10 34,24 2,2' \
        -stroke '#7d6608' -strokewidth 1 -draw 'line 26,10 26,24' -draw 'line 18,17 34,17' "$out" ;;
    TOKEN)  # a security token: a fob with its ring, display and key
      convert "${c[@]}" -fill none -stroke '#3c4650' -strokewidth 2.5 -draw 'circle 8,16 8,10' \
        -fill '#5d6d7e' -stroke '#2c3e50' -strokewidth 1.5 -draw 'roundrectangle 13,5 48,27 6,6' \
        -fill '#abebc6' -stroke '#1e8449' -strokewidth 1 -draw 'rectangle 18,9 34,18' \
        -fill '#1e8449' -stroke none -draw 'circle 22,14 22,12' -draw 'circle 26,14 26,12' -draw 'circle 30,14 30,12' \
        -fill '#f4d03f' -stroke '#7d6608' -draw 'circle 41,16 41,12' "$out" ;;
    SMCARD)  # a card with chip and stripes
      convert "${c[@]}" -fill '#d6eaf8' -stroke '#1b4f72' -draw 'roundrectangle 2,4 47,29 3,3' \
        -fill '#d4ac0d' -stroke '#7d6608' -strokewidth 1 -draw 'roundrectangle 7,10 18,19 2,2' \
        -draw 'line 12,10 12,19' -draw 'line 7,14 18,14' \
        -fill '#1b4f72' -stroke none -draw 'rectangle 7,23 40,25' -draw 'rectangle 24,11 42,13' "$out" ;;
    PHONE)  # a phone: case, screen and button
      convert "${c[@]}" -fill '#2c3e50' -stroke '#17202a' -draw 'roundrectangle 15,0 35,31 4,4' \
        -fill '#aed6f1' -stroke none -draw 'rectangle 18,4 32,24' \
        -fill '#d5d8dc' -draw 'circle 25,28 25,26.5' "$out" ;;
  esac
}

# One line of a name, as tall as height; a line wider than the picture is
# narrowed to 46 pixels (inside the pressed frame) rather than made smaller.
draw_line() {
  local text=$1 height=$2 out=$3
  convert -background none -fill black -font "$BOLD" -size "x$height" -gravity center "label:$text" "$out"
  if [ "$(identify -format %w "$out")" -gt 46 ]; then
    convert "$out" -resize "46x$height!" "$out"
  fi
  convert "$out" -background none -gravity center -extent "50x$height" "$out"
}

# The name under the drawing, as large as the picture allows: a two-word
# name on two lines of 50x17, a single word on one line of 50x20.
draw_name() {
  local text=$1 out=$2
  local words=($text)
  if [ ${#words[@]} -ge 2 ]; then
    draw_line "${words[0]}" 17 "$TMP/l1.png"
    draw_line "${text#* }" 17 "$TMP/l2.png"
    convert "$TMP/l1.png" "$TMP/l2.png" -background none -append "$out"
  else
    draw_line "$text" 20 "$TMP/l1.png"
    convert "$TMP/l1.png" -background none -gravity center -extent 50x34 "$out"
  fi
}

declare -A KEY=([HDD]=DLG_BUTTONMEDIA_HDD [MOVE]=DLG_BUTTONMEDIA_REMOVE [USIM]=DLG_BUTTONMEDIA_USIM
  [TOKEN]=DLG_BUTTONMEDIA_PKCS11 [SMCARD]=DLG_BUTTONMEDIA_SMCARD [PHONE]=DLG_BUTTONMEDIA_PHONE)
for base in HDD MOVE USIM TOKEN SMCARD PHONE; do
  draw_medium "$base" "$TMP/medium.png"
  for lang in "" E; do
    file=KOR.utf8.ini; [ "$lang" = E ] && file=ENG.ini
    text=$(name_of "$file" "${KEY[$base]}")
    [ -n "$text" ] || { echo "make_images.sh: no ${KEY[$base]} in $file" >&2; exit 1; }
    draw_name "$text" "$TMP/name.png"
    for state in N P; do
      if [ "$state" = P ]; then
        bg=(-size 50x60 xc:'#dbe9f7' -fill none -stroke '#1f6fb5' -strokewidth 2 -draw 'rectangle 1,1 48,58')
      else
        bg=(-size 50x60 xc:white)
      fi
      convert "${bg[@]}" \( "$TMP/medium.png" -resize x25 \) -gravity north -geometry +0+1 -composite \
        "$TMP/name.png" -gravity north -geometry +0+26 -composite -strip "PNG24:${base}_${state}${lang}.png"
    done
  done
done

# The logo: a certificate with its seal, the system's name and two rules.
logo() {
  local accent=$1 out=$2
  convert -size 371x81 xc:white \
    -fill "$accent" -stroke none -draw 'rectangle 0,0 370,5' -draw 'rectangle 0,75 370,80' \
    -fill '#fdfefe' -stroke '#2c3e50' -strokewidth 2 -draw 'rectangle 16,16 60,62' \
    -stroke '#5d6d7e' -strokewidth 2 -draw 'line 22,25 54,25' -draw 'line 22,32 54,32' -draw 'line 22,39 44,39' \
    -fill "$accent" -stroke '#2c3e50' -strokewidth 1.5 -draw 'circle 52,56 52,46' \
    -fill "$accent" -stroke none -draw 'polygon 46,62 44,74 50,70 52,75 52,64' \
    -draw 'polygon 58,62 60,74 54,70 52,75 52,64' \
    -font "$BOLD" -pointsize 34 -fill '#1b2631' -stroke none -annotate +80+52 'Kestrovan4NP' \
    -strip "bmp3:$out"
}
logo '#1f6fb5' Logo.bmp
logo '#d35400' RoruvIzidLogo.bmp

# The state pictures: a coloured disc with a white mark.
state() {
  local colour=$1 out=$2 mark=$3
  convert -size 48x48 xc:white -fill "$colour" -stroke none -draw 'circle 24,24 24,2' \
    -fill none -stroke white -strokewidth 5 -draw "stroke-linecap round stroke-linejoin round $mark" \
    -strip "bmp3:$out"
}
# Within its dates: a calendar, no tick. The page shows it before any check
# of the chain and after a good one (its text tells them apart); a tick would
# claim a check that was not made.
convert -size 48x48 xc:white -fill '#1f6fb5' -stroke none -draw 'circle 24,24 24,2' \
  -fill none -stroke white -strokewidth 3 \
  -draw 'stroke-linecap round stroke-linejoin round roundrectangle 13,15 35,34 2,2 line 13,21 35,21 line 18,11 18,17 line 30,11 30,17' \
  -fill white -stroke none -draw 'rectangle 17,25 21,29 rectangle 27,25 31,29' -strip bmp3:Cert_Valid.bmp
state '#c0392b' Cert_Invalid.bmp 'line 15,15 33,33 line 33,15 15,33'
state '#d68910' Cert_Renewal.bmp 'circle 24,24 24,10 line 24,24 24,15 line 24,24 31,27'
