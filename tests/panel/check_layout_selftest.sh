#!/bin/bash
# The layout check must reject a layout with each kind of fault it exists to
# catch; a check that passes everything would hide them.
#   check_layout_selftest.sh PYTHON CHECK_LAYOUT LAYOUT
set -u
[ $# -eq 3 ] || { echo "usage: check_layout_selftest.sh PYTHON CHECK_LAYOUT LAYOUT" >&2; exit 2; }
python=$1 check=$2 layout=$3
work=$(mktemp -d) || exit 2
trap 'rm -rf "$work"' EXIT

# Each row: a sed edit that plants one fault | a word the report must contain.
faults=(
  's/handler="on_button4_clicked" swapped="no"/handler="on_button4_clicked" object="entry5"/|object'
  's/on_button9_clicked/on_button9_click/|on_button9_clicked'
  's/"mnemonic_widget">entry24</"mnemonic_widget">entry23</|entry24'
  's/>Servo 2 LED</>Servo 1 LED</|Servo 1 LED'
  's/id="entry21"/id="entry21x"/|entry21'
  '0,/"editable">False</s//"editable">True</|editable'
  's/id="alarms2"/id="alarms"/|alarms2'
  's/>statusbar</>label</|statusbar'
  's/"has_focus">True</"has_focus">False</|first focus'
  's/id="plot"/id="plot2"/|plot'
  's/"upper">30</"upper">50</|liverate'
  's/handler="on_scanbutton_clicked"/handler="on_scan_clicked"/|on_scanbutton_clicked'
  's/>window1<\/property>/>none<\/property>/|transient'
  's/>Stop scan</>Scan</|Scan'
  's/id="servosstatus"/id="servostatus"/|servosstatus'
)
status=0
for row in "${faults[@]}"; do
  edit=${row%|*} word=${row##*|}
  sed "$edit" "$layout" >"$work/layout.glade"
  if cmp -s "$work/layout.glade" "$layout"; then
    echo "FAIL: the edit '$edit' changed nothing; update this table" >&2
    status=1
    continue
  fi
  if report=$("$python" "$check" "$work/layout.glade"); then
    echo "FAIL: accepted a layout edited with '$edit'" >&2
    status=1
  elif ! grep -q -- "$word" <<<"$report"; then
    echo "FAIL: the report for '$edit' does not name '$word':" >&2
    echo "$report" >&2
    status=1
  fi
done
exit $status
