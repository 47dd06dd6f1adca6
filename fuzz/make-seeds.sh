#!/usr/bin/env bash
# Makes the seed corpora in fuzz/corpus/ with the store tool itself: recovery files (and the
# journals beside them) and sync indexes as zenmirl-store writes them at each step of a short session, the note texts that
# session typed, and page messages as the page's JSON.stringify writes them. Usage: fuzz/make-seeds.sh PATH-TO-zenmirl-store
set -euo pipefail
tool=${1:?usage: fuzz/make-seeds.sh PATH-TO-zenmirl-store}
corpus=$(cd "$(dirname "$0")" && pwd)/corpus
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
rm -rf "$corpus"
mkdir -p "$corpus/recovery" "$corpus/journal" "$corpus/index" "$corpus/names" "$corpus/merges" "$corpus/messages"

texts=(
  'Groceries: milk\neggs'
  '会议记录\n第二行'
  '  .hidden title.  \nbody'
  'a/b\\\\c:d*e?f\"g<h>i|j'
  'Ünïcödé NFD: e\u0301 ß ǅ ς ﬃ İ'
  '👩‍👩‍👧 family emoji title that is longer than ten graphemes'
  ''
  '\t\r\nleading breaks'
)
i=0
{
  echo '{"op":"load"}'
  for text in "${texts[@]}"; do
    i=$((i + 1))
    printf '{"op":"update","id":"AAAAAAAA-0000-4000-8000-%012d","text":"%s","generation":%d,"folds":[{"from":0,"to":%d,"collapsed":true}]}\n' "$i" "$text" "$i" "$i"
  done
  echo '{"op":"close","id":"AAAAAAAA-0000-4000-8000-000000000002"}'
  echo '{"op":"sync"}'
  echo '{"op":"update","id":"AAAAAAAA-0000-4000-8000-000000000001","text":"Renamed\nnow","generation":9}'
  echo '{"op":"sync"}'
  echo '{"op":"trash","id":"AAAAAAAA-0000-4000-8000-000000000003","generation":3,"expectedName":null}'
  echo '{"op":"sync"}'
} > "$work/requests"

# A copy of each file as it stands after each answer.
step=0
"$tool" --recovery "$work/library.json" --folder "$work/Sync" --trash "$work/Trash" < "$work/requests" |
  while IFS= read -r _answer; do
    step=$((step + 1))
    name=step-$(printf %02d "$step").json
    [ ! -f "$work/library.json" ] || cp "$work/library.json" "$corpus/recovery/$name"
    # The journal beside the recovery file it extends: its length (u32, little-endian), the file,
    # then the journal.
    if [ -s "$work/library.journal" ]; then
      { perl -e 'print pack("V", -s $ARGV[0])' "$work/library.json"; cat "$work/library.json" "$work/library.journal"; } \
        > "$corpus/journal/step-$(printf %02d "$step").bin"
    fi
    [ ! -f "$work/Sync/.zenmirl-index.json" ] || cp "$work/Sync/.zenmirl-index.json" "$corpus/index/$name"
  done

n=0
for text in "${texts[@]}"; do
  n=$((n + 1))
  printf '%b' "$text" > "$corpus/names/text-$n.txt"
done
# A base and two edits of it, 0x1E between them.
merges=(
  'a\nb\nc\nd\n\x1eA\nb\nc\nd\n\x1ea\nb\nc\nD\n'
  '标题\n第一行\n第二行\x1e新标题\n第一行\n第二行\x1e标题\n第一行\n第二行，补充'
  'a\r\nb\r\nc\r\n\x1ea\r\nB\r\nc\r\n\x1ea\r\nb\r\nc\r\nd\r\n'
  '\x1emine\n\x1etheirs\n'
)
n=0
for merge in "${merges[@]}"; do
  n=$((n + 1))
  printf '%b' "$merge" > "$corpus/merges/merge-$n.txt"
done
messages=(
  '{"type":"ready"}'
  '{"type":"changed","id":"AAAAAAAA-0000-4000-8000-000000000001","text":"会议记录\\n第二行 \\"quoted\\" a\\/b\\t\\u00e9","generation":5,"folds":[{"from":0,"to":4,"collapsed":true}]}'
  '{"type":"changed","id":"x","text":"lone \\ud800 pair \\ud83d\\ude00 low \\udc00 end","generation":1.0}'
  '{"type":"changed","id":"x","text":"bytes \xed\xa0\x80 \xe4\xb8 \xff","generation":18446744073709551616}'
  '{"type":"guideState","state":{"step":3,"done":false,"demoID":"演示","waiting":true}}'
  '{"type":"animationSettings","disabled":false,"showMs":2.5e2,"hideMs":-0}'
  '\xef\xbb\xbf[{"a":[null,true,false,-1e-3,{}]},"\\u0000"]'
  '{"type":"changed","id":"x","text":"这是一行用来测量的文字，Zenmirl 记事本。\\n这是一行\xe4\xb8用来测量的文字\\ud800，Zenmirl 记事本。\xed\xa0\x80这是一行用来测量的文字éé\xc3","generation":2}'
)
n=0
for message in "${messages[@]}"; do
  n=$((n + 1))
  printf '%b' "$message" > "$corpus/messages/message-$n.json"
done
# The handler reads the engine's UTF-16; the target reads every input that way too.
iconv -f UTF-8 -t UTF-16LE "$corpus/messages/message-2.json" > "$corpus/messages/message-utf16.json"
# Identical steps are one seed.
for folder in recovery index; do
  (cd "$corpus/$folder" && md5sum * | sort | awk 'seen[$1]++ {print $2}' | xargs -r rm --)
done
