#ifndef VYRK_SRC_FORMATS_FUNTXT_TABLE_HPP_INCLUDED
#define VYRK_SRC_FORMATS_FUNTXT_TABLE_HPP_INCLUDED

// The funtxt entity table, as the writer and the scanner both reach it.

#include <map>
#include <string>

#include "vyrk/io/funtxt_serializer.hpp"
#include "vyrk/phoenix.hpp"

namespace vyrk {
namespace io {
namespace funtxt_detail {

typedef std::map<std::string, std::string> translation_map;
typedef Detail::phoenix<translation_map, sharing::funtxt_sharing_context,
                        funtxt_serializer_translations_initializer>
    translations;

} // namespace funtxt_detail
} // namespace io
} // namespace vyrk

#endif
