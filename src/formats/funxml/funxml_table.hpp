#ifndef VYRK_SRC_FORMATS_FUNXML_TABLE_HPP_INCLUDED
#define VYRK_SRC_FORMATS_FUNXML_TABLE_HPP_INCLUDED

// The funxml entity table, as the writer and the scanner both reach it.

#include <map>
#include <string>

#include "vyrk/io/funxml_serializer.hpp"
#include "vyrk/phoenix.hpp"

namespace vyrk {
namespace io {
namespace funxml_detail {

typedef std::map<std::string, std::string> translation_map;
typedef Detail::phoenix<translation_map, sharing::funxml_sharing_context,
                        funxml_serializer_translations_initializer>
    translations;

} // namespace funxml_detail
} // namespace io
} // namespace vyrk

#endif
