/*
 * Keeps the open handles and their settings behind one mutex, and ties libheif's lifetime to them.
 * libheif is loaded and initialised on first use while a handle is open, the libavcodec decoder is
 * registered only after that, and both are dropped when the last handle closes. Decoder-plugin
 * changes take the decoder-list lock exclusively.
 */
#include "corvex/api/Handles.h"

#include "corvex/decode/Av1HeifPlugin.h"
#include "corvex/modules/AvcodecModule.h"
#include "corvex/modules/LibheifLoader.h"

#include <libheif/heif.h>

namespace corvex {

uint32_t HandleRegistry::open()
{
    std::lock_guard lock(m_mutex);
    uint32_t handle = m_nextHandle++;
    // Handle 0 is skipped when the counter wraps, because corvexlib_init returns 0 for failure.
    if (handle == 0)
        handle = m_nextHandle++;
    m_handles.emplace(handle, HandleSettings{});
    return handle;
}

void HandleRegistry::close(uint32_t handle)
{
    std::lock_guard lock(m_mutex);
    // Only removing the last open handle while libheif is initialised reaches heif_deinit.
    if (m_handles.erase(handle) == 0 || !m_handles.empty() || !m_libheifInUse)
        return;
    // heif_deinit of the last user drops every decoder plugin: the next photo that
    // needs ours registers it again.
    heif_deinit();
    m_libheifInUse = false;
    // Cleared so that useAvcodec registers the decoder again after libheif is re-initialised.
    m_avcodecRegistered = false;
}

bool HandleRegistry::find(uint32_t handle, HandleSettings *settings) const
{
    std::lock_guard lock(m_mutex);
    const auto it = m_handles.find(handle);
    if (it == m_handles.end())
        return false;
    *settings = it->second;
    return true;
}

void HandleRegistry::setKeepExif(uint32_t handle, bool keep)
{
    std::lock_guard lock(m_mutex);
    const auto it = m_handles.find(handle);
    if (it != m_handles.end())
        it->second.keepExif = keep;
}

bool HandleRegistry::useAvcodec()
{
    std::lock_guard lock(m_mutex);
    // libheif must be up before the decoder can be registered. A failed load leaves the flag
    // false, so the next call tries again.
    if (m_avcodecRegistered || !useLibheifLocked())
        return m_avcodecRegistered;
    if (const AvcodecModule *module = LoadAvcodecModule()) {
        // libheif's plugin list is not guarded: nobody decodes while it changes.
        const std::unique_lock decoders(DecoderListLock());
        m_avcodecRegistered = module->registerDecoder();
    }
    return m_avcodecRegistered;
}

bool HandleRegistry::useLibheifLocked()
{
    // Needs at least one open handle, so libheif is not initialised while no handle is open.
    if (!m_libheifInUse && !m_handles.empty() && LoadLibheif()) {
        heif_init(nullptr);
        m_libheifInUse = true;
        const std::unique_lock decoders(DecoderListLock());
        RegisterDav1dHeifDecoder();
    }
    return m_libheifInUse;
}

HandleRegistry &Registry()
{
    static HandleRegistry registry;
    return registry;
}

Libde265Only::Libde265Only()
{
    std::lock_guard lock(s_mutex);
    const AvcodecModule *module = LoadedAvcodecModule();
    // Counted: the first user switches the decoder off and the last switches it back on.
    if (s_users++ == 0 && module != nullptr)
        module->setDecoderEnabled(false);
}

Libde265Only::~Libde265Only()
{
    std::lock_guard lock(s_mutex);
    const AvcodecModule *module = LoadedAvcodecModule();
    if (--s_users == 0 && module != nullptr)
        module->setDecoderEnabled(true);
}

} // namespace corvex
