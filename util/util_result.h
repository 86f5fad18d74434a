/* Result codes and buffer sizes shared by the system and card-data helpers.
 *
 * Every helper answers an unsigned 16-bit code: 0 for success, 1 for a plain
 * failure, or one of the codes below. The values are those the layers above
 * test for and trace, so they never change. */
#ifndef CORDALIS_UTIL_UTIL_RESULT_H
#define CORDALIS_UTIL_UTIL_RESULT_H

#define UTIL_OK 0
#define UTIL_FAILURE 1

/* The file looked for cannot be opened. */
#define UTIL_ERR_FILE_NOT_FOUND 1537 /* 0x601 */
/* The ini reader gave no characters (file, section or key missing, or empty value). */
#define UTIL_ERR_INI_VALUE 1541 /* 0x605 */
/* The module's own file path is unavailable. */
#define UTIL_ERR_MODULE_PATH 1544 /* 0x608 */

/* BER-TLV: a bad length field, a truncated element, an empty path, or the tag was
 * not found before the end of the data. */
#define UTIL_ERR_TLV 160 /* 0xA0 */
/* Bit fields: a bad format item, the data exhausted, or the output full. */
#define UTIL_ERR_BITFIELD 128 /* 0x80 */
/* Bit-stream copy: the output is full. */
#define UTIL_ERR_BITCOPY_FULL 100

/* Longest path the helpers build, in characters, without its terminator. */
#define UTIL_MAX_PATH 260
/* Largest data file that ReadDataFile accepts, in bytes. */
#define UTIL_DATA_FILE_MAX 25000

#endif
