/*
 * Formats the text that commands print, keeps a progress display on standard error and turns
 * SIGINT and SIGTERM into a flag the running command can poll. A progress object remembers whether
 * its line is on screen and how wide it was, so that a later draw, note or finish knows what to
 * blank out or end. The signal side lives in file-level globals, because a plain C handler takes
 * no context: a guard points them at its flag, the handler writes through them, and the guard's
 * destructor detaches them again.
 */
#include "cli/cli_output.h"

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <iostream>

#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

namespace quorlin::cli {

namespace {

// Set from a signal handler: only lock-free atomics and sig_atomic_t are touched there.
CancelFlag* g_interruptFlag = nullptr;
std::atomic<bool>* g_interruptAtomic = nullptr;
volatile std::sig_atomic_t g_interruptSignal = 0;

extern "C" void onCommandInterrupt(int signal) {
    g_interruptSignal = signal;
    if (g_interruptFlag != nullptr) {
        g_interruptFlag->request();
    }
    if (g_interruptAtomic != nullptr) {
        g_interruptAtomic->store(true);
    }
}

void installInterruptHandlers() {
    // Forgets a signal recorded under an earlier guard, which would otherwise make the new one
    // report an interruption at once.
    g_interruptSignal = 0;
    std::signal(SIGINT, onCommandInterrupt);
    std::signal(SIGTERM, onCommandInterrupt);
}

// Columns a text takes on a terminal: the characters beyond ASCII the progress line holds are
// Chinese, two columns each.
std::size_t displayWidth(std::string_view text) {
    std::size_t width = 0;
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x80) {
            // Only the lead byte of a UTF-8 sequence counts; continuation bytes (10xxxxxx) add
            // nothing. "组" is three bytes and gives 2 columns.
            ++width;
        } else if ((byte & 0xC0) != 0x80) {
            width += 2;
        }
    }
    return width;
}

} // namespace

std::string tsvField(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        switch (c) {
        case '\t':
            out += "\\t";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\\':
            out += "\\\\";
            break;
        default:
            out += c;
        }
    }
    return out;
}

std::string noGroupText(const std::string& name) {
    return "没有名为 " + name + " 的组";
}

std::string noSettingText(int key) {
    return "没有编号为 " + std::to_string(key) + " 的设置";
}

void printJsonLine(const nlohmann::ordered_json& row) {
    std::cout << row.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace) << "\n";
}

std::string timeLeftText(std::chrono::steady_clock::duration elapsed, int done, int total) {
    if (done <= 0) {
        return "剩余时间估算中";
    }
    // Average time per finished step times the steps left: 10 s for 4 of 10 steps gives 10 * 6 / 4
    // = 15 s. Multiplying first keeps the integer division from losing precision, and a done
    // beyond total gives 0, not a negative time.
    const auto left = elapsed * std::max(total - done, 0) / done;
    // Rounded up before the split into minutes, so 59.2 s becomes 60 and reads "1 分 00 秒".
    const auto seconds = std::chrono::ceil<std::chrono::seconds>(left).count();
    if (seconds < 60) {
        return "剩余约 " + std::to_string(seconds) + " 秒";
    }
    const long long rest = seconds % 60;
    return "剩余约 " + std::to_string(seconds / 60) + " 分 " + (rest < 10 ? "0" : "") + std::to_string(rest) +
           " 秒";
}

bool stderrIsTerminal() {
#ifdef _WIN32
    return _isatty(_fileno(stderr)) != 0;
#else
    return isatty(STDERR_FILENO) == 1;
#endif
}

ProgressLine::ProgressLine(std::string caption, int total)
    : m_caption(std::move(caption)), m_total(total), m_terminal(stderrIsTerminal()) {}

ProgressLine::~ProgressLine() {
    finish();
}

void ProgressLine::step(int done, const std::string& line) {
    m_done = done;
    if (m_terminal) {
        draw();
    } else if (!line.empty()) {
        std::cerr << line << std::endl;
    }
}

void ProgressLine::note(const std::string& line) {
    clear();
    std::cerr << line << "\n";
    // clear() blanks the line but leaves m_drawn set, which is how this knows to draw it again
    // below the note.
    if (m_terminal && m_drawn) {
        draw();
    } else {
        std::cerr.flush();
    }
}

void ProgressLine::finish() {
    if (m_terminal && m_drawn) {
        std::cerr << "\n" << std::flush;
        // Makes a second call do nothing, so the destructor adds no extra newline after an
        // explicit finish().
        m_drawn = false;
        m_width = 0;
    }
}

void ProgressLine::draw() {
    const std::string text = m_caption + " " + std::to_string(m_done) + "/" + std::to_string(m_total) + "  " +
                             timeLeftText(std::chrono::steady_clock::now() - m_start, m_done, m_total);
    const std::size_t width = displayWidth(text);
    // Blanks over what is left of a longer line drawn before.
    std::cerr << "\r" << text << std::string(m_width > width ? m_width - width : 0, ' ') << std::flush;
    m_width = width;
    m_drawn = true;
}

void ProgressLine::clear() {
    if (m_terminal && m_drawn) {
        std::cerr << "\r" << std::string(m_width, ' ') << "\r";
    }
}

InterruptGuard::InterruptGuard(CancelFlag& flag) {
    // Set before the handlers go in, so that a signal arriving right after finds its flag.
    g_interruptFlag = &flag;
    installInterruptHandlers();
}

InterruptGuard::InterruptGuard(std::atomic<bool>& flag) {
    g_interruptAtomic = &flag;
    installInterruptHandlers();
}

InterruptGuard::~InterruptGuard() {
    // Default handling returns first, then the pointers are dropped, since the flag may not
    // outlive the guard.
    std::signal(SIGINT, SIG_DFL);
    std::signal(SIGTERM, SIG_DFL);
    g_interruptFlag = nullptr;
    g_interruptAtomic = nullptr;
}

bool InterruptGuard::interrupted() const {
    return g_interruptSignal != 0;
}

int InterruptGuard::exitStatus() const {
    return 128 + static_cast<int>(g_interruptSignal);
}

} // namespace quorlin::cli
