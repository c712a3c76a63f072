/* The decoder library: turns one HEIC photo into one JPEG, PNG or WebP file.
 *
 * Paths are zero-terminated strings in the local 8-bit file-name encoding; an empty
 * path is an empty string, never a null pointer. All functions are safe to call with
 * a handle that corvexlib_init did not return: they then fail or do nothing. */
#ifndef CORVEX_H
#define CORVEX_H

#include <stddef.h>
#include <stdint.h>

#if defined(_WIN32)
#define CORVEX_API __declspec(dllexport)
#else
#define CORVEX_API __attribute__((visibility("default")))
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* Why a call failed. Success sets the lowest byte of the result to non-zero (the decode
 * calls return 1); a failure sets it to zero, bits 8..15 to one of these reasons and bits
 * 16..30 to the system's error number (errno) where the reason comes from the system,
 * else 0. The result is never negative. Callers that only test the lowest byte see exactly
 * what they saw before reasons were given.
 *
 * CORVEX_FAIL_ARGUMENT: a handle corvexlib_init did not give (or one closed since), a null
 *   or empty path, a null jpegOut or sizeOut. No error number.
 * CORVEX_FAIL_INPUT_UNREADABLE: the photo could not be opened or read, with the error of
 *   the call that failed: ENOENT (no such file, or a missing folder on its path), ENOTDIR
 *   (a file where its path needs a folder), EACCES (no right to read it), EISDIR (the path
 *   names a folder), EIO (a read failed while decoding), ... A path that names neither a
 *   file nor a folder (a pipe, a device) gives this reason with error number 0.
 * CORVEX_FAIL_NOT_DECODED: the photo was read, but is damaged, empty, not a HEIF photo, or
 *   one this library does not take. No error number, but ENOMEM when memory ran out while
 *   decoding.
 * CORVEX_FAIL_OUTPUT_UNWRITABLE: the output file could not be created, written, completed
 *   or given its name, with the error of the call that failed (never 0): ENOENT or ENOTDIR
 *   (the output's folder is missing), EACCES, EPERM or EROFS (no right to write there),
 *   ENOSPC or EDQUOT (no space left; it may first show when the last buffered bytes are
 *   written or the file is closed, and is reported all the same), EFBIG, EISDIR (a folder
 *   holds the output's name: whatever the kernel says for that, this is what is given),
 *   EIO. For corvexlib_decodeHeicToMemory, a buffer that cannot grow gives ENOMEM.
 * CORVEX_FAIL_TOO_LARGE: a request with maxBytes (version 3) whose output stays larger than
 *   maxBytes even at quality 30 and scaled down to 64 pixels on its longer side (the colour
 *   profile and EXIF block alone may be that large). No error number.
 * The photo is looked at first: a photo that cannot be read or decoded gives its reason
 * whatever the output's state, except that large photos are written while they are still
 * decoding, so an output that cannot be created may be reported first for them. */
#define CORVEX_FAIL_ARGUMENT 1u /* a handle corvexlib_init did not give, or a null path */
#define CORVEX_FAIL_INPUT_UNREADABLE 2u /* the photo could not be opened or read: errno */
#define CORVEX_FAIL_NOT_DECODED 3u /* read, but damaged or not a photo this library takes */
#define CORVEX_FAIL_OUTPUT_UNWRITABLE 4u /* the output could not be made or written: errno */
#define CORVEX_FAIL_TOO_LARGE 5u /* no output within the request's maxBytes, at any quality or size tried */
#define CORVEX_FAILURE_OF(result) ((((uint32_t)(result)) >> 8) & 0xFFu)
#define CORVEX_ERRNO_OF(result) ((int)((((uint32_t)(result)) >> 16) & 0x7FFFu))

/* The code a caller passes to corvexlib_init; any other code gives handle 0. */
#define CORVEX_INIT_CODE 0x50585631u

/* Opens the library. Returns a non-zero handle on success, 0 on failure. */
CORVEX_API uint32_t corvexlib_init(uint32_t code);

/* The output formats a request may ask for. */
#define CORVEX_FORMAT_JPEG 0
#define CORVEX_FORMAT_PNG 1
#define CORVEX_FORMAT_WEBP 2
#define CORVEX_FORMAT_AVIF 3

/* The version of corvex_request this header describes. A later version only adds fields
 * at the end; the library reads no field beyond those of the version the caller gives. */
#define CORVEX_REQUEST_VERSION 3

/* How an output kept within a request's maxBytes was made; filled on success. */
typedef struct corvex_fit
{
    int32_t quality; /* the quality written: the request's, or the highest lower one that fits */
    int32_t scaled; /* non-zero: even quality 30 did not fit, so the picture was scaled down */
    int32_t width, height; /* the pixel size written */
    int32_t encodes; /* how many times the picture was encoded to find it */
    int64_t bytes; /* the output's size */
} corvex_fit;

/* One conversion: the photo, where its picture goes, in which format and how. Filled with
 * the defaults by corvexlib_requestDefaults; the caller then sets what differs. */
typedef struct corvex_request
{
    int32_t version; /* CORVEX_REQUEST_VERSION of the caller's header */
    const char *inputPath; /* the photo */
    /* The output file, which appears only when complete: on failure nothing is left there
     * and an existing file of that name is untouched. Null: a JPEG is handed over in
     * memory instead (*memoryOut, *memorySizeOut; released with corvexlib_freeMemory); a WebP
     * or an AVIF likewise. */
    const char *outputPath;
    uint8_t **memoryOut;
    size_t *memorySizeOut;
    int32_t format; /* CORVEX_FORMAT_JPEG (default), _PNG, _WEBP or _AVIF */
    int32_t quality; /* JPEG, WebP or AVIF quality 1..100, clamped; default 90 */
    int32_t keepExif; /* non-zero (default): the EXIF block kept, Orientation 1; zero: none */
    /* Above 0: the upright picture scaled down (Lanczos) to at most this many pixels on its
     * longer side, the other side rounded, at least 1, and the EXIF block's pixel size set
     * to match; a photo no larger gives what it gives unscaled. 0 (default): as it is. */
    int32_t maxSide;
    /* From version 2. Non-zero, for a PNG: a picture to look at rather than to keep - the
     * picture a JPEG would hold (HDR photos tone-mapped) in 8 bits per sample, alpha kept;
     * with maxSide above 0, made from the smallest of the photo's own thumbnail items whose
     * longer side reaches maxSide (upright, with the primary image's EXIF block and turn),
     * and from the primary image only when no thumbnail is that large; scaled down by area
     * average rather than Lanczos, without the scaler module. Zero (default): the PNG
     * described at corvexlib_convert. */
    int32_t preview;
    /* From version 2. Non-zero: a JPEG or PNG file given as the photo (a picture named like
     * one) is converted too, upright by its EXIF Orientation, with its colour profile, EXIF
     * block and pixel density; zero (default): only HEIF-family photos are taken. */
    int32_t pictures;
    /* From version 2. Non-zero: the kept EXIF block goes without its GPS directory (the
     * place the photo was taken); date, camera, exposure and the rest stay. 0 (default):
     * the block as kept. */
    int32_t removeLocation;
    /* From version 3. Above 0, for a JPEG, WebP or AVIF: the output holds at most this many
     * bytes. The photo is decoded once and its picture encoded into memory until the highest
     * quality, up to quality, whose output fits is found; an output between 90 % of maxBytes
     * and maxBytes is taken at once. When even quality 30 does not fit, the picture is scaled
     * down (Lanczos) step by step and written at quality 30, its EXIF pixel size set to match.
     * 0 (default): the size is what quality gives. */
    int64_t maxBytes;
    /* From version 3. With maxBytes above 0: where the library says how the output was
     * made; may be null. */
    corvex_fit *fitOut;
    /* From version 3. Non-zero: the picture's colours are turned into sRGB's from the photo's
     * colour profile (or its nclx description), and the sRGB profile is written in its place,
     * for viewers that ignore profiles. A photo already in sRGB, or without a profile or nclx,
     * gives what it gives with zero. Zero (default): the colours and profile as in the photo. */
    int32_t toSrgb;
    /* From version 3. Which of the file's top-level images is converted: 0 (default) the
     * primary image, as before; 1, 2, ... the first, second, ... top-level image in the
     * order the file lists them (corvexlib_listImages tells how many there are and which is
     * the primary). An index beyond the last is CORVEX_FAIL_NOT_DECODED. A JPEG or PNG file
     * given as the photo has one image. */
    int32_t imageIndex;
    /* From version 3. Non-zero, for a PNG file: the depth map of that image (its depth or
     * disparity image) instead of the image, as grey samples, 16 bits where the map has more
     * than 8, turned as the image is turned (its irot and imir, else its EXIF Orientation)
     * and scaled to maxSide like a picture; no colour profile, no EXIF block. An image
     * without a depth map is CORVEX_FAIL_NOT_DECODED. Zero (default): the image itself. */
    int32_t depth;
    /* From version 3. Non-zero (default), for a JPEG: a photo that carries HDR keeps it -
     * an iPhone photo's gain map goes after the JPEG, which stays the very JPEG it would
     * be without (the Ultra HDR layout: XMP and an MPF index, with ISO 21496-1 gain map
     * metadata), for HDR screens to show; a photo without HDR, or whose gain map cannot be
     * read, gives the plain JPEG; a PQ or HLG photo's JPEG gets a gain map made from the
     * photo, and its AVIF keeps it as it is (12-bit, its own colour description) when it
     * needs no EXIF turn and no scaling. Zero: always the plain JPEG or tone-mapped AVIF. */
    int32_t keepHdr;
} corvex_request;

/* Fills the request with the defaults of this header's version; no photo, no output. */
CORVEX_API void corvexlib_requestDefaults(corvex_request *request);

/* Decodes the primary image of the photo the request names, upright, and writes it as
 * the request asks. A JPEG into a file or memory; a PNG (without loss: alpha kept, 16 bits
 * per sample for photos of more than 8 bits, the colour profile in iCCP, the EXIF block in
 * eXIf) into a file only; a lossy WebP (the picture a JPEG would hold, alpha kept, the
 * colour profile in ICCP, the EXIF block in EXIF) into a file or memory; a lossy AVIF (the
 * same picture, alpha kept, the colour profile and an nclx description, the EXIF block, no
 * rotation) into a file or memory. The result's lowest byte is non-zero on
 * success; on failure the result says why (CORVEX_FAILURE_OF, CORVEX_ERRNO_OF above): a null request, a version this
 * library does not know, a format it does not know, or a PNG asked for in memory are CORVEX_FAIL_ARGUMENT. Every other
 * function that decodes is this one with a request of its own. */
CORVEX_API int32_t corvexlib_convert(uint32_t handle, const corvex_request *request);

/* Decodes the primary image of the HEIC file at inputPath, upright, and writes it as a
 * JPEG of the given quality (1..100, clamped) at outputPath. The file appears at
 * outputPath only when complete; on failure nothing is left there and an existing file
 * of that name is untouched. The result's lowest byte is non-zero on success; on failure
 * the result says why (CORVEX_FAILURE_OF, CORVEX_ERRNO_OF above). */
CORVEX_API int32_t corvexlib_decodeHeic(uint32_t handle, const char *inputPath, const char *outputPath,
                                        int32_t quality);

/* Decodes the primary image like corvexlib_decodeHeic and writes it, without loss, as a
 * PNG at outputPath: alpha kept, 16 bits per sample for photos of more than 8 bits, the
 * colour profile in iCCP, and the EXIF block in eXIf (Orientation 1) when keepExif is
 * non-zero, none when it is zero. Same file rules and result as corvexlib_decodeHeic. */
CORVEX_API int32_t corvexlib_decodeHeicToPng(uint32_t handle, const char *inputPath, const char *outputPath,
                                             int32_t keepExif);

/* Decodes like corvexlib_decodeHeic but hands the JPEG over in memory, with the EXIF
 * block only when keepExif is non-zero: on success *jpegOut points at *sizeOut bytes that
 * the caller releases with corvexlib_freeMemory; on failure *jpegOut is null, *sizeOut 0,
 * and the result says why as for corvexlib_decodeHeic (no output reasons but ENOMEM). */
CORVEX_API int32_t corvexlib_decodeHeicToMemory(uint32_t handle, const char *inputPath, int32_t quality,
                                                int32_t keepExif, uint8_t **jpegOut, size_t *sizeOut);

/* As corvexlib_decodeHeicToMemory, but the upright photo is scaled down (Lanczos) to at
 * most maxSide pixels on its longer side before it is encoded, the other side rounded, at
 * least 1; the EXIF block's PixelXDimension and PixelYDimension give the new size. A photo
 * no larger than maxSide, or maxSide 0 or less, gives what corvexlib_decodeHeicToMemory
 * gives. Scaling loads the libavcodec module: a photo cannot be scaled without it. Same
 * results and buffer rules as corvexlib_decodeHeicToMemory. */
CORVEX_API int32_t corvexlib_decodeHeicScaledToMemory(uint32_t handle, const char *inputPath, int32_t quality,
                                                      int32_t keepExif, int32_t maxSide, uint8_t **jpegOut,
                                                      size_t *sizeOut);

/* Writes the smallest of the photo's own thumbnail items whose longer side reaches minSide
 * (the item a preview request would take), upright, as a JPEG of the given quality in
 * memory, without EXIF; scaled down to at most maxSide (0: as it is) as a request's maxSide
 * does. A photo without such a thumbnail, or one whose thumbnail cannot be decoded,
 * gives CORVEX_FAIL_NOT_DECODED: its primary image is then the caller's way. A photo that
 * cannot be read gives its reason as corvexlib_convert does. Same buffer rules as
 * corvexlib_decodeHeicToMemory. */
CORVEX_API int32_t corvexlib_thumbnailToMemory(uint32_t handle, const char *inputPath, int32_t minSide, int32_t maxSide,
                                               int32_t quality, uint8_t **jpegOut, size_t *sizeOut);

/* What a viewer shows of a photo, read from its EXIF block without decoding it: when it
 * was taken as written ("YYYY:MM:DD HH:MM:SS"; DateTimeOriginal, else the main date) and the
 * camera's make and model, each NUL-terminated, cut to its field, empty when the photo does
 * not say. */
typedef struct corvex_photo_details
{
    char taken[20];
    char make[64];
    char model[64];
} corvex_photo_details;

/* Fills *details for a HEIF photo's primary image or a JPEG file. A photo without EXIF is
 * read successfully, with every field empty; one that cannot be opened or is neither gives
 * its reason as corvexlib_convert does. */
CORVEX_API int32_t corvexlib_photoDetails(uint32_t handle, const char *inputPath, corvex_photo_details *details);

/* The content identifier a phone wrote into the photo's EXIF maker note (or, without one,
 * a ContentIdentifier property of its XMP packet), tying it to the video of a Live Photo: NUL-terminated, cut to size -
 * 1 bytes, empty when the photo has none. A photo that cannot be opened or is not a HEIF photo or JPEG gives its reason
 * as corvexlib_convert does. */
CORVEX_API int32_t corvexlib_contentIdentifier(uint32_t handle, const char *inputPath, char *identifier, size_t size);

/* The content identifier in a video's QuickTime metadata (com.apple.quicktime.content.identifier),
 * which ties a Live Photo's video to its photo: NUL-terminated, cut to size - 1 bytes, empty
 * when the video has none. A file that cannot be opened as a video fails as a damaged photo
 * does. */
CORVEX_API int32_t corvexlib_videoContentIdentifier(uint32_t handle, const char *inputPath, char *identifier,
                                                    size_t size);

/* A video's picture and sound streams copied without re-encoding into an MP4, in memory: on
 * success *mp4Out points at *sizeOut bytes to release with corvexlib_freeMemory. A video
 * that cannot be read or remuxed fails as a damaged photo does. */
CORVEX_API int32_t corvexlib_remuxToMp4(uint32_t handle, const char *inputPath, uint8_t **mp4Out, size_t *sizeOut);
/* The top-level images of a photo file: how many, and which of them (from 1, in the order
 * the file lists them, as a request's imageIndex counts) is the primary image; depth is
 * non-zero when the primary image has a depth map. Bursts, collections, image sequences
 * and stereo pairs hold several; most photos one. */
typedef struct corvex_image_list
{
    int32_t count;
    int32_t primary;
    int32_t depth;
} corvex_image_list;

/* Fills *list for a HEIF photo; a JPEG or PNG file named like a photo has one image and no
 * depth map. A photo that cannot be opened or read gives its reason as corvexlib_convert
 * does. Reads the file's boxes, decodes nothing. */
CORVEX_API int32_t corvexlib_listImages(uint32_t handle, const char *inputPath, corvex_image_list *list);

/* Releases a buffer corvexlib_decodeHeicToMemory, corvexlib_decodeHeicScaledToMemory or
 * corvexlib_thumbnailToMemory handed out; null does nothing. */
CORVEX_API void corvexlib_freeMemory(uint8_t *data);

/* Whether later decodes on this handle keep the photo's EXIF block (non-zero, the
 * default) or write none. */
CORVEX_API void corvexlib_setKeepExif(uint32_t handle, int32_t keepExif);

/* As corvexlib_decodeHeic, but whether the JPEG keeps the photo's EXIF block (non-zero)
 * or gets none is decided by keepExif for this call alone; the handle's own setting is
 * neither read nor changed, so callers on several threads need not agree on it. */
CORVEX_API int32_t corvexlib_decodeHeicWithExif(uint32_t handle, const char *inputPath, const char *outputPath,
                                                int32_t quality, int32_t keepExif);

/* Closes the library; the handle is invalid afterwards. */
CORVEX_API void corvexlib_uninit(uint32_t handle);

#ifdef __cplusplus
}
#endif

#endif
