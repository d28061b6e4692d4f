#include "foundation/data_library.h"

#include "foundation/associative_string_array.h"
#include "foundation/string_map.h"

namespace gim {

using associative_string_array_class = class_record<associative_string_array<>>;
using associative_istring_array_class = class_record<associative_string_array<string_iequal_to>>;
using string_map_class = class_record<string_map<>>;
using istring_map_class = class_record<string_map<string_iless>>;

data_library_info::data_library_info() : library_record("gim.data") {
  add_class(new associative_string_array_class("gim.data.associative_string_array"));
  add_class(new associative_istring_array_class("gim.data.associative_istring_array"));
  add_class(new string_map_class("gim.data.string_map"));
  add_class(new istring_map_class("gim.data.istring_map"));
}

}  // namespace gim
