#include "app/settings/config_keys.h"

#include "app/settings/ini_document.h"

namespace vestrel {

bool config_flag_value(std::string_view text) {
    const std::string l = IniDocument::fold_key(text);
    return l == "1" || l == "true" || l == "yes";
}

}  // namespace vestrel
