/*
 * Loads libheif at run time and gives this library its own definition of each heif_* function it
 * calls, each forwarding through a table of pointers. One X-macro list of result, name, parameters
 * and arguments is expanded three times: into the table's fields, into their lookup with dlsym,
 * and into hidden extern "C" forwarders. LoadLibheif fills the table once; the forwarders read it
 * unchecked, so they may be called only after it returned true. Adding a function means adding one
 * line to the list, with its parameters written exactly as libheif declares them.
 */
#include "corvex/modules/LibheifLoader.h"

#include <libheif/heif.h>
#include <libheif/heif_plugin.h>

#include <mutex>

#include <dlfcn.h>

// Every libheif function this library calls: result, name, parameters, arguments.
#define CORVEX_LIBHEIF_FUNCTIONS(F)                                                                                    \
    F(heif_error, heif_init, (heif_init_params * params), (params))                                                    \
    F(void, heif_deinit, (), ())                                                                                       \
    F(heif_context *, heif_context_alloc, (), ())                                                                      \
    F(void, heif_context_free, (heif_context * context), (context))                                                    \
    F(void, heif_context_set_maximum_image_size_limit, (heif_context * context, int maximum), (context, maximum))      \
    F(void, heif_context_set_max_decoding_threads, (heif_context * context, int threads), (context, threads))          \
    F(heif_error, heif_context_read_from_file,                                                                         \
      (heif_context * context, const char *path, const heif_reading_options *options), (context, path, options))       \
    F(heif_error, heif_context_get_primary_image_handle, (heif_context * context, heif_image_handle * *handle),        \
      (context, handle))                                                                                               \
    F(heif_error, heif_context_get_primary_image_ID, (heif_context * context, heif_item_id * id), (context, id))       \
    F(int, heif_context_get_number_of_top_level_images, (heif_context * context), (context))                           \
    F(int, heif_context_get_list_of_top_level_image_IDs, (heif_context * context, heif_item_id * ids, int count),      \
      (context, ids, count))                                                                                           \
    F(heif_error, heif_context_get_image_handle,                                                                       \
      (heif_context * context, heif_item_id id, heif_image_handle * *handle), (context, id, handle))                   \
    F(int, heif_image_handle_has_depth_image, (const heif_image_handle *handle), (handle))                             \
    F(int, heif_image_handle_get_list_of_depth_image_IDs,                                                              \
      (const heif_image_handle *handle, heif_item_id *ids, int count), (handle, ids, count))                           \
    F(heif_error, heif_image_handle_get_depth_image_handle,                                                            \
      (const heif_image_handle *handle, heif_item_id id, heif_image_handle **depth), (handle, id, depth))              \
    F(void, heif_image_handle_release, (const heif_image_handle *handle), (handle))                                    \
    F(int, heif_image_handle_get_list_of_thumbnail_IDs,                                                                \
      (const heif_image_handle *handle, heif_item_id *ids, int count), (handle, ids, count))                           \
    F(int, heif_image_handle_get_number_of_thumbnails, (const heif_image_handle *handle), (handle))                    \
    F(heif_error, heif_image_handle_get_thumbnail,                                                                     \
      (const heif_image_handle *handle, heif_item_id id, heif_image_handle **thumbnail), (handle, id, thumbnail))      \
    F(int, heif_image_handle_get_width, (const heif_image_handle *handle), (handle))                                   \
    F(int, heif_image_handle_get_height, (const heif_image_handle *handle), (handle))                                  \
    F(int, heif_image_handle_get_ispe_width, (const heif_image_handle *handle), (handle))                              \
    F(int, heif_image_handle_get_ispe_height, (const heif_image_handle *handle), (handle))                             \
    F(int, heif_image_handle_get_luma_bits_per_pixel, (const heif_image_handle *handle), (handle))                     \
    F(int, heif_image_handle_get_chroma_bits_per_pixel, (const heif_image_handle *handle), (handle))                   \
    F(heif_error, heif_image_handle_get_auxiliary_image_handle,                                                        \
      (const heif_image_handle *handle, heif_item_id id, heif_image_handle **auxiliary), (handle, id, auxiliary))      \
    F(int, heif_image_handle_has_alpha_channel, (const heif_image_handle *handle), (handle))                           \
    F(int, heif_image_handle_is_premultiplied_alpha, (const heif_image_handle *handle), (handle))                      \
    F(int, heif_image_handle_get_list_of_metadata_block_IDs,                                                           \
      (const heif_image_handle *handle, const char *type, heif_item_id *ids, int count), (handle, type, ids, count))   \
    F(size_t, heif_image_handle_get_metadata_size, (const heif_image_handle *handle, heif_item_id id), (handle, id))   \
    F(heif_error, heif_image_handle_get_metadata, (const heif_image_handle *handle, heif_item_id id, void *data),      \
      (handle, id, data))                                                                                              \
    F(size_t, heif_image_handle_get_raw_color_profile_size, (const heif_image_handle *handle), (handle))               \
    F(heif_error, heif_image_handle_get_raw_color_profile, (const heif_image_handle *handle, void *data),              \
      (handle, data))                                                                                                  \
    F(heif_error, heif_image_handle_get_nclx_color_profile,                                                            \
      (const heif_image_handle *handle, heif_color_profile_nclx **nclx), (handle, nclx))                               \
    F(void, heif_nclx_color_profile_free, (heif_color_profile_nclx * nclx), (nclx))                                    \
    F(heif_decoding_options *, heif_decoding_options_alloc, (), ())                                                    \
    F(void, heif_decoding_options_free, (heif_decoding_options * options), (options))                                  \
    F(heif_error, heif_decode_image,                                                                                   \
      (const heif_image_handle *handle, heif_image **image, heif_colorspace colourspace, heif_chroma chroma,           \
       const heif_decoding_options *options),                                                                          \
      (handle, image, colourspace, chroma, options))                                                                   \
    F(void, heif_image_release, (const heif_image *image), (image))                                                    \
    F(int, heif_image_get_width, (const heif_image *image, heif_channel channel), (image, channel))                    \
    F(int, heif_image_get_height, (const heif_image *image, heif_channel channel), (image, channel))                   \
    F(int, heif_image_get_bits_per_pixel_range, (const heif_image *image, heif_channel channel), (image, channel))     \
    F(heif_colorspace, heif_image_get_colorspace, (const heif_image *image), (image))                                  \
    F(heif_chroma, heif_image_get_chroma_format, (const heif_image *image), (image))                                   \
    F(heif_error, heif_image_get_nclx_color_profile, (const heif_image *image, heif_color_profile_nclx **nclx),        \
      (image, nclx))                                                                                                   \
    F(uint8_t *, heif_image_get_plane, (heif_image * image, heif_channel channel, int *stride),                        \
      (image, channel, stride))                                                                                        \
    F(const uint8_t *, heif_image_get_plane_readonly, (const heif_image *image, heif_channel channel, int *stride),    \
      (image, channel, stride))                                                                                        \
    F(heif_error, heif_register_decoder_plugin, (const heif_decoder_plugin *plugin), (plugin))                         \
    F(heif_error, heif_image_create,                                                                                   \
      (int width, int height, heif_colorspace colourspace, heif_chroma chroma, heif_image **image),                    \
      (width, height, colourspace, chroma, image))                                                                     \
    F(heif_error, heif_image_add_plane, (heif_image * image, heif_channel channel, int width, int height, int depth),  \
      (image, channel, width, height, depth))                                                                          \
    F(void, heif_image_add_decoding_warning, (heif_image * image, heif_error error), (image, error))                   \
    F(heif_color_profile_nclx *, heif_nclx_color_profile_alloc, (), ())                                                \
    F(heif_error, heif_nclx_color_profile_set_color_primaries, (heif_color_profile_nclx * nclx, uint16_t value),       \
      (nclx, value))                                                                                                   \
    F(heif_error, heif_nclx_color_profile_set_transfer_characteristics,                                                \
      (heif_color_profile_nclx * nclx, uint16_t value), (nclx, value))                                                 \
    F(heif_error, heif_nclx_color_profile_set_matrix_coefficients, (heif_color_profile_nclx * nclx, uint16_t value),   \
      (nclx, value))                                                                                                   \
    F(heif_error, heif_image_set_nclx_color_profile, (heif_image * image, const heif_color_profile_nclx *nclx),        \
      (image, nclx))

namespace corvex {
namespace {

// The table of libheif's functions, one field per entry of the list, each null until LoadLibheif
// resolves it.
struct Libheif
{
// The :: prefix names the global function declared by heif.h; inside the struct the bare name
// would be the very field being declared. For heif_image_handle_get_width this gives
// decltype(&::heif_image_handle_get_width) heif_image_handle_get_width = nullptr, a pointer of the
// header's exact type.
#define CORVEX_POINTER(result, name, parameters, arguments) decltype(&::name) name = nullptr;
    // Expands to one field per listed function, so the list alone decides what the table holds.
    CORVEX_LIBHEIF_FUNCTIONS(CORVEX_POINTER)
#undef CORVEX_POINTER
};

// Written only inside LoadLibheif's once-only call and read by every forwarder; call_once makes
// those writes visible to any thread that has returned from LoadLibheif.
Libheif s_libheif;
// True only when the library opened and every listed symbol resolved.
bool s_loaded = false;

} // namespace

// The first call does the work; every later call, from any thread, waits for it if it is still
// running and then only reads s_loaded, so a failed load is never retried.
bool LoadLibheif()
{
    static std::once_flag once;
    std::call_once(once, [] {
        // Never closed: the libavcodec module links the same libheif and registers its
        // decoder with it.
        void *library = dlopen("libheif.so.1", RTLD_LAZY | RTLD_LOCAL);
        // A missing libheif.so.1 leaves every pointer null and s_loaded false.
        if (library == nullptr)
            return;
        // The remaining names are still looked up after one fails, but a partial table never
        // counts as loaded.
        bool complete = true;
// #name turns the function's name into the string dlsym looks for, and the void pointer it returns
// is cast to the field's own type.
#define CORVEX_RESOLVE(result, name, parameters, arguments)                                                            \
    s_libheif.name = reinterpret_cast<decltype(&::name)>(dlsym(library, #name));                                       \
    complete = complete && s_libheif.name != nullptr;
        // Resolves the list in its order, each name at most once.
        CORVEX_LIBHEIF_FUNCTIONS(CORVEX_RESOLVE)
#undef CORVEX_RESOLVE
        s_loaded = complete;
    });
    // Returned to the caller as the only sign of whether the forwarders may be used.
    return s_loaded;
}

} // namespace corvex

// Each forwarder calls through the table with no null check, which is why LoadLibheif must first
// have returned true. A definition whose parameters differ from heif.h's declaration would be a
// second function of C linkage with that name and fails to compile. Hidden visibility keeps these
// names out of the dynamic symbol table, so they serve only calls from inside this library. For a
// void function such as heif_deinit the return of a void call is still valid C++.
#define CORVEX_FORWARD(result, name, parameters, arguments)                                                            \
    extern "C" __attribute__((visibility("hidden"))) result name parameters                                            \
    {                                                                                                                  \
        return corvex::s_libheif.name arguments;                                                                       \
    }
// Expanded at global scope, where heif.h declares these functions, so each definition is the one
// its declaration refers to.
CORVEX_LIBHEIF_FUNCTIONS(CORVEX_FORWARD)
#undef CORVEX_FORWARD
