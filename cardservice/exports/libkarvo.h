/* Exported C interface of the card service library. */
#pragma once

/* Marks a function exported by libKarvo.so (everything else stays hidden). */
#define LIBKARVO_API __attribute__((visibility("default")))

#ifdef __cplusplus
extern "C" {
#endif

#ifdef __cplusplus
}
#endif
