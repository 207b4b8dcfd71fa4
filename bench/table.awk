# Reads "KEY VALUE" samples (one line per run and figure) and prints the benchmark table:
# each figure as median (min–max) over its runs, next to its reference, and their ratio taken run
# by run (the n-th sample of one with the n-th of the other, measured back to back).
{ count[$1]++; value[$1, count[$1]] = $2 }

function sorted(key, list,    n, i, j, x) {
    n = count[key]
    for (i = 1; i <= n; i++) list[i] = value[key, i]
    for (i = 2; i <= n; i++) {
        x = list[i]
        for (j = i - 1; j >= 1 && list[j] > x; j--) list[j + 1] = list[j]
        list[j + 1] = x
    }
    return n
}

function median(list, n) {
    return n % 2 ? list[(n + 1) / 2] : (list[n / 2] + list[n / 2 + 1]) / 2
}

function cell(key, format,    list, n) {
    n = sorted(key, list)
    if (n == 0) return "—"
    mid[key] = median(list, n)
    return sprintf(format " (" format "–" format ")", mid[key], list[1], list[n])
}

# The ratios of the paired samples of `a` and `b`, stored as samples of a key of their own.
function ratios(a, b,    key, i, n) {
    key = a "/" b
    n = count[a] < count[b] ? count[a] : count[b]
    count[key] = 0
    for (i = 1; i <= n; i++)
        if (value[b, i] != 0) value[key, ++count[key]] = value[a, i] / value[b, i]
    return key
}

function verdict(x, check, limit) {
    if (x == "") return ""
    if (check == ">=") return x >= limit ? "met" : "MISSED"
    if (check == "<=") return x <= limit ? "met" : "MISSED"
    if (check == "<") return x < limit ? "met" : "MISSED"
    return ""
}

# One row; the goal applies to the ratio when `on` is "ratio", else to our figure.
function row(label, ours, reference, format, goal, on, check, limit,    r, ratioCell, judged) {
    delete mid
    ratioCell = ""
    if (reference != "") {
        r = ratios(ours, reference)
        ratioCell = cell(r, "%.2f") "×"
        if (count[r] == 0) ratioCell = "—"
    }
    printf "| %s | %s | %s | %s | %s |", label, cell(ours, format),
           reference == "" ? "" : cell(reference, format), ratioCell, goal
    judged = on == "ratio" ? r : ours
    printf " %s |\n", check == "" || !(judged in mid) ? "" : verdict(mid[judged], check, limit)
}

# One row per concurrency, of the samples "SIDE.cC.FIGURE" against "REFERENCE.cC.FIGURE".
function byConcurrency(label, side, reference, figure, format, goal, on, check, limit,    i, c) {
    for (i = 1; i <= 3; i++) {
        c = cs[i]
        row(label ", c=" c, side ".c" c "." figure, reference ".c" c "." figure, format, goal, on,
            check, limit)
    }
}

END {
    print "| figure | ours: median (min–max) | reference | ratio, run by run | goal | |"
    print "|---|---|---|---|---|---|"
    split("64 1000 1", cs, " ")
    byConcurrency("server test runs/s vs nginx connections/s", "server", "nginx", "rate", "%.0f",
                  "≥ 1.0×", "ratio", ">=", 1.0)
    byConcurrency("server CPU per connection (µs) vs nginx", "server", "nginx", "cpu", "%.1f",
                  "≤ 1.0×", "ratio", "<=", 1.0)
    byConcurrency("server test runs/s vs the floor (pt-floor)", "server", "floor", "rate", "%.0f",
                  "", "", "", 0)
    byConcurrency("server CPU per run (µs) vs the floor", "server", "floor", "cpu", "%.1f", "", "",
                  "", 0)
    row("refused test run: server CPU per run (µs) vs a served run, c=64", "refused.c64.cpu",
        "server.c64.cpu", "%.1f", "", "", "", 0)
    row("refused test runs/s vs served test runs/s, c=64", "refused.c64.rate", "server.c64.rate",
        "%.0f", "", "", "", 0)
    row("a run's four pings sent by one worker, fresh source port (runs/s) vs one kept port",
        "pings.fresh", "pings.fixed", "%.0f", "", "", "", 0)
    row("a run's four pings sent by one worker to 64 clients in turn (runs/s) vs one kept port",
        "pings.clients", "pings.fixedclients", "%.0f", "", "", "", 0)
    for (i = 1; i <= 3; i++) {
        c = cs[i]
        row("test run, half-close → 4th datagram, p50 (µs), c=" c, "server.c" c ".p50", "",
            "%.0f", "", "", "", 0)
        row("test run, half-close → 4th datagram, p99 (µs), c=" c, "server.c" c ".p99", "",
            "%.0f", "", "", "", 0)
    }
    row("server memory per idle connection (bytes, 10 000 open) vs nginx", "server.idle",
        "nginx.idle", "%.0f", "≤ 1 kB", "ours", "<=", 1024)
    row("tool start-up, exec → window mapped (ms) vs minimal Qt window", "tool.startup",
        "minimal.startup", "%.1f", "≤ 1.1×", "ratio", "<=", 1.1)
    row("tool peak RSS (KiB) vs minimal Qt window", "tool.rss", "minimal.rss", "%.0f",
        "≤ 1.15×", "ratio", "<=", 1.15)
    row("GoClick, four ports, real server on loopback (ms)", "GoClick.ms", "", "%.3f",
        "< 2 ms", "ours", "<", 2)
    row("listener reset, four bound listeners (ms)", "ListenerReset.ms", "", "%.3f",
        "< 1 ms", "ours", "<", 1)
    row("datagrams handled and logged /s, one slot, paced vs QPlainTextEdit appends/s",
        "DatagramsLogged.per_second", "PlainTextAppends.per_second", "%.0f", "≥ 20 000 /s",
        "ours", ">=", 20000)
    row("datagrams dropped while paced", "DatagramsLogged.dropped", "", "%.0f", "0", "ours",
        "<=", 0)
    row("memory growth per 100 000 logged lines (KiB)", "LogMemoryGrowth.kib", "", "%.0f", "",
        "", "", 0)
    row("burst of 1 000 four-byte datagrams into one slot: dropped", "Burst1000.dropped", "",
        "%.0f", "none dropped", "ours", "<=", 0)
}
