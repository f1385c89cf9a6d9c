#!/bin/bash
# The console written to a regular file (large blocks of the program's own)
# and to a pipe (blocks of the pipe's size) must say the same, whole: a
# batch run of 3000 Output-To lines and their transitions at trace 6, some
# megabytes of text, ended by Quit and by the end of the input.
#   file_output_test.sh <sdlsim>
set -euo pipefail
sim=$1
dir=$(mktemp -d /tmp/sdlsim-file-output-XXXXXX)
trap 'rm -rf "$dir"' EXIT
cd "$dir"
export VEDEVEVARE_DIR="$dir/vdv" POSTPID= POSTPORT=
for ((i = 0; i < 3000; ++i)); do
  echo "Output-To Auth_param ('u$i', 'realm', 'pw', 'REGISTER', 'example.com', 'nonce') digest_request"
done > lines.com
printf 'Set-Trace 6\nInclude-File lines.com\nGo\nQuit\ny\n' > quit.in
printf 'Set-Trace 6\nInclude-File lines.com\nGo\n' > eof.in
for input in quit.in eof.in; do
  timeout 120 "$sim" -noqdr < "$input" > file.out
  timeout 120 "$sim" -noqdr < "$input" | cat > pipe.out
  cmp file.out pipe.out
  sent=$(grep -c '^Signal Auth_param was sent to digest_request:1 from env:1$' file.out)
  digests=$(grep -c '^\*   OUTPUT of Digest' file.out || true)
  [[ $sent == 3000 ]] || { echo "$input: $sent signals sent, 3000 wanted"; exit 1; }
  [[ $digests == 3000 ]] || { echo "$input: $digests digests output, 3000 wanted"; exit 1; }
done
tail -n 2 file.out | grep -q 'End-Of-File found, terminating' || { echo "eof.in: the last words are missing"; exit 1; }
echo "file and pipe output are the same and whole"
