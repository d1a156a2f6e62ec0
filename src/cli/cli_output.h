#pragma once

// What every command's output has in common, so that scripts can rely on it: data alone on
// standard output (tab-separated rows with their fields escaped, or one JSON object a line with
// --json), every count, note and progress on standard error, and a progress line that is
// rewritten in place on a terminal and a plain line per step in a pipe or a log file.

#include "base/cancel_flag.h"

#include <nlohmann/json.hpp>

#include <atomic>
#include <chrono>
#include <string>
#include <string_view>

namespace quorlin::cli {

// A field of a tab-separated row: tab, carriage return, line feed and backslash inside the value
// become \t, \r, \n and \\, so that one row is one line and a field never splits in two.
std::string tsvField(std::string_view text);

// One JSON Lines row on standard output: the object on one line, keys in the order given. Text
// that is not valid UTF-8 (a stored title from a damaged page) is written with U+FFFD in place
// of the bad bytes rather than failing the whole listing.
void printJsonLine(const nlohmann::ordered_json& row);

// The reason a command that names a group (or a setting) that is not there fails.
std::string noGroupText(const std::string& name);
std::string noSettingText(int key);

// What --help says under each command that prints tab-separated rows.
inline constexpr const char* kTsvHelp =
    "A tab, CR, LF or backslash inside a field is written as \\t, \\r, \\n or \\\\.";

// "剩余约 1 分 05 秒" from the time the first `done` steps took and the steps left; "剩余时间估算中"
// before the first step is done.
std::string timeLeftText(std::chrono::steady_clock::duration elapsed, int done, int total);

// The progress of a run of `total` steps on standard error. On a terminal it is one line, drawn
// again with a carriage return after every step: the caption, done / total and the time left.
// Elsewhere each step is a plain line of its own, as a log wants it.
class ProgressLine {
  public:
    ProgressLine(std::string caption, int total);
    ProgressLine(const ProgressLine&) = delete;
    ProgressLine& operator=(const ProgressLine&) = delete;
    ~ProgressLine();

    bool onTerminal() const { return m_terminal; }
    void setTotal(int total) { m_total = total; }
    // Step `done` of total ended; `line` is what a log gets for it (nothing on a terminal).
    void step(int done, const std::string& line);
    // A line that stays on a terminal too (a skipped offer): written above the progress line.
    void note(const std::string& line);
    // Ends the progress line, so that what follows starts on a line of its own.
    void finish();

  private:
    void draw();
    void clear();

    std::string m_caption;
    int m_total = 0;
    int m_done = 0;
    bool m_terminal = false;
    bool m_drawn = false;
    std::size_t m_width = 0; // columns of the line drawn last
    std::chrono::steady_clock::time_point m_start = std::chrono::steady_clock::now();
};

// Whether standard error is a terminal (not a pipe or a file).
bool stderrIsTerminal();

// Ctrl+C (and SIGTERM) while a command runs: the handler only sets the run's cancel flag, which
// the run polls, so that the run stops at a point where what it wrote is whole; the command then
// exits with 128 + the signal's number (130 for Ctrl+C), as shells report a program ended by it.
// Restores the default handlers when it goes.
class InterruptGuard {
  public:
    explicit InterruptGuard(CancelFlag& flag);
    explicit InterruptGuard(std::atomic<bool>& flag);
    InterruptGuard(const InterruptGuard&) = delete;
    InterruptGuard& operator=(const InterruptGuard&) = delete;
    ~InterruptGuard();
    // Whether Ctrl+C or SIGTERM arrived while the guard was in place.
    bool interrupted() const;
    // 130 after Ctrl+C, 143 after SIGTERM.
    int exitStatus() const;
};

} // namespace quorlin::cli
