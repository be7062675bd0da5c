# Sourced by the Windows scripts: which Windows builds this host can run, and a quiet throw-away Wine prefix
# for running one build's programs. Needs tools/steps.sh sourced first.
#
#   source tools/windows/wine-env.sh
#   dravik_host_runs_32bit || echo "$DRAVIK_NO_32BIT_REASON"   # can 32-bit programs run here at all?
#   dravik_wine_prefix_create win64     # or win32: sets WINEPREFIX, DRAVIK_WINE and the rest (about 8 s)
#   dravik_wine program.exe ...         # runs a program of that architecture in the prefix
#   dravik_wine_prefix_remove           # ends this prefix's wineserver and removes the prefix
#
# No Mono and no Gecko asked for; the browser stand-in disabled; no window manager decorations managed by Wine's
# X11 driver (without a window manager each closing box otherwise waits), the TrueType fonts of fonts-wine
# installed, so captions and buttons have glyphs, and Courier New drawn by Liberation Mono (fonts-liberation).

# Some kernels run no 32-bit (i386) code at all: every such program, Wine's 32-bit loader among them, fails
# with "Exec format error". This asks the kernel once with the smallest i386 program there is (an ELF header,
# one program header and `exit(42)` by int 0x80), before anything 32-bit is installed. Sets
# DRAVIK_NO_32BIT_REASON when it cannot run.
dravik_host_runs_32bit()
{
    local probe status=0 output
    probe=$(mktemp "${TMPDIR:-/tmp}/dravik-i386-probe.XXXXXX")
    printf '\x7f\x45\x4c\x46\x01\x01\x01\x00\x00\x00\x00\x00\x00\x00\x00\x00\x02\x00\x03\x00\x01\x00\x00\x00\x54\x80\x04\x08\x34\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x34\x00\x20\x00\x01\x00\x00\x00\x00\x00\x00\x00\x01\x00\x00\x00\x00\x00\x00\x00\x00\x80\x04\x08\x00\x80\x04\x08\x60\x00\x00\x00\x60\x00\x00\x00\x05\x00\x00\x00\x00\x10\x00\x00\xb8\x01\x00\x00\x00\xbb\x2a\x00\x00\x00\xcd\x80' >"$probe"
    chmod +x "$probe"
    output=$("$probe" 2>&1) || status=$?
    rm -f "$probe"
    if [ "$status" -eq 42 ]; then
        DRAVIK_NO_32BIT_REASON=
        return 0
    fi
    case "$output" in
    *"Exec format error"*) DRAVIK_NO_32BIT_REASON="Exec format error" ;;
    *) DRAVIK_NO_32BIT_REASON="a 32-bit test program ended with status $status${output:+: $output}" ;;
    esac
    return 1
}

dravik_wine()
{
    "$DRAVIK_WINE" "$@"
}

# dravik_wine_prefix_create win32|win64
dravik_wine_prefix_create()
{
    local arch=$1
    case "$arch" in
    win32)
        DRAVIK_WINE=/usr/lib/wine/wine
        DRAVIK_WINESERVER=/usr/lib/wine/wineserver
        unset WINELOADER
        ;;
    win64)
        # Called by its full path: wine64 through a link named otherwise looks for its 32-bit twin and fails.
        DRAVIK_WINE=/usr/lib/wine/wine64
        DRAVIK_WINESERVER=/usr/lib/wine/wineserver64
        export WINELOADER=$DRAVIK_WINE
        ;;
    *) dravik_fail "wine-env: unknown Wine architecture '$arch' (win32 or win64)" ;;
    esac
    for program in "$DRAVIK_WINE" "$DRAVIK_WINESERVER"; do
        [ -x "$program" ] || dravik_fail "windows ($arch): $program is missing (is Wine installed for $arch?)"
    done
    WINEPREFIX=$(mktemp -d "${TMPDIR:-/tmp}/dravik-wine.XXXXXX")
    export WINEPREFIX WINEARCH=$arch WINESERVER=$DRAVIK_WINESERVER
    export WINEDEBUG=-all
    export WINEDLLOVERRIDES='mscoree,mshtml=;winebrowser.exe=d'
    dravik_quiet "windows ($arch): making the Wine prefix $WINEPREFIX (wineboot)" dravik_wine wineboot -i
    dravik_quiet "windows ($arch): setting up the Wine prefix (reg)" \
        dravik_wine reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /d N /f
    # The fonts the window names: Courier New by its metric twin from fonts-liberation.
    dravik_quiet "windows ($arch): setting up the Wine prefix (reg)" \
        dravik_wine reg add 'HKCU\Software\Wine\Fonts\Replacements' /v 'Courier New' /d 'Liberation Mono' /f
    mkdir -p "$WINEPREFIX/drive_c/windows/Fonts"
    cp /usr/share/wine/fonts/*.ttf "$WINEPREFIX/drive_c/windows/Fonts/" 2>/dev/null || true
    dravik_quiet "windows ($arch): waiting for the Wine prefix" "$DRAVIK_WINESERVER" -w
    # Kept running between the tests: a warm start costs hundredths of a second instead of a second. The first
    # program after it starts Wine's services, which stay with the server.
    dravik_quiet "windows ($arch): starting the wineserver" "$DRAVIK_WINESERVER" -p
    dravik_wine reg query 'HKCU\Software\Wine' >/dev/null 2>&1 </dev/null || true
}

dravik_wine_prefix_remove()
{
    if [ -n "${WINEPREFIX:-}" ] && [ -d "$WINEPREFIX" ]; then
        # -k ends the wineserver of this prefix alone, with the processes that belong to it.
        "$DRAVIK_WINESERVER" -k 2>/dev/null || true
        "$DRAVIK_WINESERVER" -w 2>/dev/null || true
        rm -rf "$WINEPREFIX"
    fi
    unset WINEPREFIX
}
