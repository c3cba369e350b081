// One document of the headless core, closed and released with the object.
#ifndef QEL_DESKTOP_CORE_SESSION_H
#define QEL_DESKTOP_CORE_SESSION_H

#include <filesystem>

typedef struct core_session core_session;

namespace qel::desktop {

class CoreSession {
public:
    CoreSession();
    ~CoreSession();
    CoreSession(const CoreSession &) = delete;
    CoreSession &operator=(const CoreSession &) = delete;

    // The page count of the opened document; -1 when it did not open.
    int Open(const std::filesystem::path &path);
    core_session *get() const { return session_; }

private:
    core_session *session_;
};

} // namespace qel::desktop

#endif
