#pragma once

// The handles corvexlib_init gives out, each with its settings, and the libraries loaded
// for them: libheif while any handle is open, the libavcodec module once a photo needs it.
#include <cstdint>
#include <mutex>
#include <shared_mutex>
#include <unordered_map>

namespace corvex {

struct HandleSettings
{
    bool keepExif = true;
};

class HandleRegistry
{
public:
    uint32_t open();
    void close(uint32_t handle);
    // The handle's settings; false for a handle that is not open.
    bool find(uint32_t handle, HandleSettings *settings) const;
    void setKeepExif(uint32_t handle, bool keep);

    bool avcodecRegistered() const
    {
        std::lock_guard lock(m_mutex);
        return m_avcodecRegistered;
    }

    // Loads libheif the first time a photo needs it, and keeps it initialised while any
    // handle is open; whether it can be used.
    bool useLibheif()
    {
        std::lock_guard lock(m_mutex);
        return useLibheifLocked();
    }

    // Loads the libavcodec module and registers its decoder with libheif the first time a
    // photo needs it; whether it is registered.
    bool useAvcodec();

    // Held shared by every libheif decode, exclusively while a decoder plugin is added.
    static std::shared_mutex &DecoderListLock()
    {
        static std::shared_mutex lock;
        return lock;
    }

private:
    bool useLibheifLocked();

    mutable std::mutex m_mutex;
    std::unordered_map<uint32_t, HandleSettings> m_handles;
    uint32_t m_nextHandle = 1;
    bool m_libheifInUse = false;
    bool m_avcodecRegistered = false;
};

HandleRegistry &Registry();

// The libavcodec decoder is switched off while any thread retries with libde265.
class Libde265Only
{
public:
    Libde265Only();
    ~Libde265Only();
    Libde265Only(const Libde265Only &) = delete;
    Libde265Only &operator=(const Libde265Only &) = delete;

private:
    static inline std::mutex s_mutex;
    static inline int s_users = 0;
};

} // namespace corvex
