# tree_state DIR: every folder and file below DIR with its type, mode, size,
# date and content hash, sorted: two states compare as text.
tree_state() {
  (cd "$1" && find . -type d -printf '%p %y %m\n' | sort &&
    find . ! -type d -printf '%p %y %m %s %T@\n' | sort &&
    find . -type f -print0 | sort -z | xargs -0 -r md5sum)
}
