# Prints the files the package must hold, sorted, one a line.
#   expected_files GUI(0|1) HELP(0|1)
expected_files() {
    local gui=$1 help=$2 line
    while IFS= read -r line; do
        case $line in
            '#'* | '') ;;
            'gui: '*) [ "$gui" = 1 ] && printf '%s\n' "${line#gui: }" ;;
            'help: '*) [ "$help" = 1 ] && printf '%s\n' "${line#help: }" ;;
            *) printf '%s\n' "$line" ;;
        esac
    done <"$(dirname "${BASH_SOURCE[0]}")/expected-files.txt" | LC_ALL=C sort
}
