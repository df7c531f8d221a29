#ifndef VYRK_EXPORT_HPP_INCLUDED
#define VYRK_EXPORT_HPP_INCLUDED

/// VYRK_API marks the declarations libvyrk exports. The library is built with hidden
/// visibility, so whatever a public header does not mark stays inside libvyrk.so; the
/// class templates defined wholly in the headers (registries, singleton holders, tree
/// builders) are instantiated by each user and share their process-wide state through
/// the exported phoenix_slot().
#if defined(__GNUC__) || defined(__clang__)
#define VYRK_API __attribute__((visibility("default")))
#else
#define VYRK_API
#endif

#endif
