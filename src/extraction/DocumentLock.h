#pragma once

#include <mutex>

namespace tt::extraction {

// The lock of a document that engines on other threads share, where there is one: held while
// the document is read, let go for the work that needs only an image's own data. Taken on
// construction; null: no lock, every call does nothing.
class DocumentLock {
public:
    explicit DocumentLock(std::mutex *mutex) : m_mutex(mutex) {
        if (m_mutex)
            m_mutex->lock();
    }
    ~DocumentLock() { release(); }
    DocumentLock(const DocumentLock &) = delete;
    DocumentLock &operator=(const DocumentLock &) = delete;
    void release() {
        if (m_mutex && m_held) {
            m_held = false;
            m_mutex->unlock();
        }
    }
    void retake() {
        if (m_mutex && !m_held) {
            m_mutex->lock();
            m_held = true;
        }
    }

private:
    std::mutex *m_mutex;
    bool m_held = true;
};

} // namespace tt::extraction
