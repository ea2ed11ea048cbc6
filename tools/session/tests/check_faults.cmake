# The faults session: the simulator runs it with the game taking blocks away, and the
# table shows the values holding meanwhile and the game's new state once they are back.
include(${CMAKE_CURRENT_LIST_DIR}/session_checks.cmake)
play_session(--quiet)
set(camera_at_start "65\\.000        -320\\.0   2885\\.0      0\\.0$")
set(camera_walked "-320\\.0   2000\\.0      0\\.0$")
expect_table_rows(${OUT}/${stem}.table.txt
  # weather block no-access from 30: rain (code 3) holds though the game turned to fog at 32
  "^  39  search   Cw\\.      3\\.000  3\\.000 .*${camera_at_start}"
  # back at 40: fog (code 10)
  "^  40  search   CW\\.     10\\.000 10\\.000 .*${camera_at_start}"
  # camera object a guard page from 50 while the camera walks: the old place holds
  "^  59  search   cW\\.     10\\.000 10\\.000  0\\.000  0\\.000 .*${camera_at_start}"
  # back at 60 with the walk done: within reach of the reference point
  "^  60  search   CW\\.     10\\.000 10\\.000  0\\.000  1\\.000 .*65\\.000  +${camera_walked}"
  # decommitted from 70, the field of view changed at 72: 65 holds
  "^  79  search   cW\\.     10\\.000 10\\.000  0\\.000  1\\.000 .*65\\.000  +${camera_walked}"
  "^  80  search   CW\\.     10\\.000 10\\.000  0\\.000  1\\.000 .*80\\.000  +${camera_walked}"
  # pages flipping from 90: the values still follow the game (clear at 95)
  "^  95  search   CW\\.      1\\.000  1\\.000  0\\.000  1\\.000 .*80\\.000  +${camera_walked}"
  "^ 149  search   CW\\.      1\\.000  1\\.000 ")
