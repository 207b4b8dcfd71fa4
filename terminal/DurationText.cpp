/*
 * Turns durations into short texts with their unit.
 */
#include "DurationText.h"

#include <cstdio>

std::string secondsText(std::chrono::milliseconds time) {
    std::string text = std::to_string(time.count() / 1000);
    if (const auto thousandths = time.count() % 1000; thousandths != 0) {
        // Adding 1000 keeps the leading zeroes: 50 gives "1050", then "050", then "05", so 2050 ms
        // reads "2.05 s".
        std::string fraction = std::to_string(1000 + thousandths).substr(1);
        fraction.erase(fraction.find_last_not_of('0') + 1);
        text += "." + fraction;
    }
    return text + " s";
}

std::string millisecondsText(std::chrono::microseconds time) {
    const double milliseconds = static_cast<double>(time.count()) / 1000.0;
    char text[32];
    // The unrounded value picks the format: 9.96 prints as "10.0 ms".
    std::snprintf(text, sizeof text, milliseconds < 10 ? "%.1f ms" : "%.0f ms", milliseconds);
    return text;
}
