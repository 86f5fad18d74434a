/* The shared library's own translation unit; the exports come from the static part. */
