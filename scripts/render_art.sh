#!/usr/bin/env bash
# Renders the SVG sources under ui/art/ into the pictures the page and the
# window use (ui/public/..., app_config/icons/...). The results are committed,
# so a build never needs the renderer; run this again after changing a source.
# Needs rsvg-convert (librsvg2-bin), ImageMagick's convert and python3.
set -euo pipefail
cd "$(dirname "$0")/.."
# Only this script needs the renderers; the builds and tests use the committed results.
if ! command -v rsvg-convert >/dev/null || ! command -v convert >/dev/null; then
  sudo_cmd=""
  [ "$(id -u)" -eq 0 ] || sudo_cmd="sudo"
  $sudo_cmd apt-get install -y -qq librsvg2-bin imagemagick >/dev/null
fi

ART=ui/art
PUB=ui/public
TMP=$(mktemp -d)
trap 'rm -rf "$TMP"' EXIT

# Keeps ImageMagick from writing time stamps, so unchanged art renders to
# unchanged bytes.
IM_OUT=(-strip -define png:exclude-chunks=date,time)
# Behind pictures that lose their alpha channel: the art's own night colour.
FLAT_BG="#0b1220"

render() { rsvg-convert -w "$2" -h "$3" "$1" -o "$4"; }

# PNG, 8 bits a channel, RGBA.
png_rgba() {
  mkdir -p "$(dirname "$4")"
  render "$1" "$2" "$3" "$TMP/r.png"
  convert "$TMP/r.png" "${IM_OUT[@]}" "PNG32:$4"
}

# PNG, 8 bits a channel, RGB (flattened on the night colour).
png_rgb() {
  mkdir -p "$(dirname "$4")"
  render "$1" "$2" "$3" "$TMP/r.png"
  convert "$TMP/r.png" -background "$FLAT_BG" -alpha remove -alpha off "${IM_OUT[@]}" "PNG24:$4"
}

# Baseline JPEG.
jpeg() {
  mkdir -p "$(dirname "$4")"
  render "$1" "$2" "$3" "$TMP/r.png"
  convert "$TMP/r.png" -background "$FLAT_BG" -alpha remove -alpha off -interlace none \
    -sampling-factor 4:2:0 -quality 90 -strip "$4"
}

G=$ART/games
A=$PUB/assets

# Built-in banners.
jpeg "$G/banner-foc.svg" 849 274 "$A/foc-EMUPK4Ds.jpg"
jpeg "$G/banner-wfc.svg" 849 274 "$A/wfc-D0riwMc-.jpg"
jpeg "$G/banner-rotf.svg" 849 274 "$A/rotf-E13AVqJm.jpg"
jpeg "$G/banner-gh3.svg" 850 274 "$A/gh3-DqomK8i2.jpg"
jpeg "$G/banner-grid.svg" 849 274 "$A/grid-BvMSmHYT.jpg"
jpeg "$G/banner-singularity.svg" 849 274 "$A/singularity-JIf21_R3.jpg"
jpeg "$G/banner-endwar.svg" 849 274 "$A/tom_clancys_endwar-Cri7a5T5.jpg"
png_rgb "$G/banner-grfs.svg" 1920 620 "$A/tom_clancys_ghost_recon_future_soldier-Um1FKbYI.png"
png_rgba "$G/banner-nfsc.svg" 1280 720 "$A/nfs_c_header-DFTHjzVg.png"

# Built-in icons.
png_rgba "$G/icon-foc.svg" 256 256 "$A/transformers_foc-wejvMMCx.png"
png_rgba "$G/icon-wfc.svg" 256 256 "$A/transformers_wfc-OkOH5Urm.png"
png_rgb "$G/icon-rotf.svg" 256 256 "$A/rotf-CUdDQq55.png"
png_rgba "$G/icon-gh3.svg" 512 512 "$A/gh3-BTN8hDfA.png"
png_rgba "$G/icon-grid.svg" 256 256 "$A/grid-C6Lw-ZzL.png"
png_rgba "$G/icon-singularity.svg" 256 256 "$A/singularity-DEyKXuLG.png"
png_rgb "$G/icon-endwar.svg" 256 256 "$A/tom_clancys_endwar-DPh_dpn5.png"
png_rgba "$G/icon-grfs.svg" 512 512 "$A/tom_clancys_ghost_recon_future_soldier-Bykbocy1.png"
png_rgba "$G/icon-nfsc.svg" 256 256 "$A/nfs_c-Bu56TjPR.png"

# The launcher's logo and the document's icon.
png_rgba "$ART/app/logo.svg" 1920 1920 "$A/kelvara_logo-B1SoudZc.png"
cp "$ART/app/favicon.svg" "$PUB/favicon.svg"

# Session mode glyphs: both Cybertron folders serve the same ten SVG files;
# War for Cybertron adds two PNG glyphs.
C=$ART/sessions/cybertron
for folder in tfcfoc_pc tfcwfc_pc; do
  mkdir -p "$PUB/sessions/$folder/icons"
  for name in 1 2 4 5 7 8 CCP CP HH Matrix; do
    cp "$C/$name.svg" "$PUB/sessions/$folder/icons/$name.svg"
  done
done
png_rgba "$C/wfc-5.svg" 150 150 "$PUB/sessions/tfcwfc_pc/icons/5.png"
png_rgba "$C/wfc-7.svg" 150 150 "$PUB/sessions/tfcwfc_pc/icons/7.png"

N=$ART/sessions/nfsc
S=$PUB/sessions/nfs_c
png_rgba "$N/circuit.svg" 256 256 "$S/MODE_ICON_CIRCUIT.png"
png_rgba "$N/checkpoint.svg" 256 256 "$S/MODE_ICON_CHECKPOINT.png"
png_rgba "$N/crew-knockout.svg" 256 256 "$S/MODE_ICON_CREW_KNOCKOUT.png"
png_rgba "$N/pursuit-knockout.svg" 256 256 "$S/MODE_ICON_PURSUIT_KNOCKOUT.png"
png_rgba "$N/canyon.svg" 256 256 "$S/MODE_ICON_CANYON.png"
png_rgba "$N/drift.svg" 256 256 "$S/MODE_ICON_DRIFT.png"
png_rgba "$N/all.svg" 256 256 "$S/MODE_ICON_ALL.png"
png_rgba "$G/banner-nfsc.svg" 512 288 "$S/nfs_c_header.png"

# Guitar Hero III sessions: the game's own icon and banner.
png_rgba "$G/icon-gh3.svg" 256 256 "$PUB/sessions/gh3_pc/icon.png"
jpeg "$G/banner-gh3.svg" 850 274 "$PUB/sessions/gh3_pc/default.jpg"

# Window and executable icons, from the launcher's logo.
I=app_config/icons
for size in 16 24 32 48 64 128 256; do
  png_rgba "$ART/app/logo.svg" "$size" "$size" "$TMP/icon-$size.png"
done
cp "$TMP/icon-32.png" "$I/32x32.png"
cp "$TMP/icon-128.png" "$I/128x128.png"
cp "$TMP/icon-256.png" "$I/128x128@2x.png"
python3 "$I/pack_icons.py" "$TMP" "$I"

echo "render_art: done"
