#pragma once

// Secrets (the database key, the database password, the service's app key) stay in memory only as
// long as they are needed: a buffer that held one is overwritten before its memory is given back,
// so that neither a later allocation nor a look at the process's memory finds it there.

#include <string>
#include <vector>

namespace quorlin {

// Overwrites every byte of the text (in a way the compiler may not leave out, as it may a plain
// write to memory about to be freed) and empties it.
void wipeSecret(std::string& text);

// Wipes the texts it was given when the scope ends, on every way out of it (returns and throws).
class WipeOnExit {
  public:
    WipeOnExit() = default;
    ~WipeOnExit();
    WipeOnExit(const WipeOnExit&) = delete;
    WipeOnExit& operator=(const WipeOnExit&) = delete;

    // The text must outlive this object: declare the object after the texts it wipes.
    std::string& add(std::string& text);

  private:
    std::vector<std::string*> m_texts;
};

} // namespace quorlin
