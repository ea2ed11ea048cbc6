# Sourced by the scripts that render under a headless X server (scripts/preview.sh,
# tests/shaders/render.sh): startXvfb NAME SCREEN WORK starts Xvfb with a screen of
# SCREEN (WxHxDEPTH), sets xvfb (its pid) and display, and waits until it accepts
# clients. Xvfb picks a free display and writes its number once it does; its log goes
# to WORK/xvfb.log. NAME begins the line that says it did not start.
startXvfb() {
  rm -f "$3/display"
  Xvfb -noreset -nolisten tcp -displayfd 3 -screen 0 "$2" 3>"$3/display" 2>"$3/xvfb.log" &
  xvfb=$!
  tries=0
  until [ -s "$3/display" ]; do
    tries=$((tries + 1))
    if [ $tries -gt 200 ] || ! kill -0 "$xvfb" 2>/dev/null; then
      echo "$1: Xvfb did not start" >&2
      cat "$3/xvfb.log" >&2
      exit 1
    fi
    sleep 0.05
  done
  display=":$(head -n 1 "$3/display")"
}
