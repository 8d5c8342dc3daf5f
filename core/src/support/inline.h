#pragma once
// TARNIO_ALWAYS_INLINE: for the few steps of a search's innermost loop that
// must be inlined whatever the compiler's size estimate says. Where a
// compiler's inliner moves such a step out of line on a small change
// elsewhere, the loop pays a call per stop visited.
#if defined(__GNUC__) || defined(__clang__)
#define TARNIO_ALWAYS_INLINE [[gnu::always_inline]] inline
#else
#define TARNIO_ALWAYS_INLINE inline
#endif
