#!/bin/sh
# ippeveprinter -c command: records each job (document path, size, first
# bytes, the IPP_* job attributes) as one JSON line in $RECORD_LOG.
head=$(head -c 8 "$1" | od -An -tx1 | tr -d ' \n')
{
  printf '{"file":"%s","size":%s,"head":"%s","contentType":"%s","copies":"%s","jobName":"%s"}\n' \
    "$1" "$(stat -c %s "$1")" "$head" "${CONTENT_TYPE:-}" "${IPP_COPIES:-}" "${IPP_JOB_NAME:-}"
} >> "$RECORD_LOG"
exit 0
