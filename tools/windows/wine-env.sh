# Sourced by the Windows scripts: a quiet throw-away Wine prefix for running the Windows build's programs.
#
#   source tools/windows/wine-env.sh
#   dravik_wine_prefix_create      # sets WINEPREFIX and the rest, prepares the prefix (about 8 s)
#   ... wine program.exe ...
#   dravik_wine_prefix_remove      # ends this prefix's wineserver and removes the prefix
#
# 32-bit only (WINEARCH=win32); no Mono and no Gecko asked for; the browser stand-in disabled; no window
# manager decorations managed by Wine's X11 driver (without a window manager each closing box otherwise waits),
# the TrueType fonts of fonts-wine installed, so captions and buttons have glyphs, and Courier New drawn by
# Liberation Mono (fonts-liberation).

dravik_wine_prefix_create()
{
    WINEPREFIX=$(mktemp -d "${TMPDIR:-/tmp}/dravik-wine.XXXXXX")
    export WINEPREFIX
    export WINEARCH=win32
    export WINEDEBUG=-all
    export WINEDLLOVERRIDES='mscoree,mshtml=;winebrowser.exe=d'
    wineboot -i >/dev/null 2>&1
    wine reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /d N /f >/dev/null 2>&1
    # The fonts the window names: Courier New by its metric twin from fonts-liberation.
    wine reg add 'HKCU\Software\Wine\Fonts\Replacements' /v 'Courier New' /d 'Liberation Mono' /f >/dev/null 2>&1
    mkdir -p "$WINEPREFIX/drive_c/windows/Fonts"
    cp /usr/share/wine/fonts/*.ttf "$WINEPREFIX/drive_c/windows/Fonts/" 2>/dev/null || true
    wineserver -w
    # Kept running between the tests: a warm start costs hundredths of a second instead of a second. The first
    # program after it starts Wine's services, which stay with the server.
    wineserver -p
    wine reg query 'HKCU\Software\Wine' >/dev/null 2>&1 </dev/null || true
}

dravik_wine_prefix_remove()
{
    if [ -n "${WINEPREFIX:-}" ] && [ -d "$WINEPREFIX" ]; then
        # -k ends the wineserver of this prefix alone, with the processes that belong to it.
        wineserver -k 2>/dev/null || true
        wineserver -w 2>/dev/null || true
        rm -rf "$WINEPREFIX"
    fi
}
