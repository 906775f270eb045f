/*
 * Maps the statuses the schemes answer to reason phrases; any other status gets "Internal Error"
 * from 500 up, else "Error".
 */
#include "scheme.hpp"

namespace shell {

std::string_view status_text(int status) {
  switch (status) {
    case 200: return "OK";
    case 400: return "Bad Request";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 413: return "Payload Too Large";
    case 415: return "Unsupported Media Type";
    case 502: return "Bad Gateway";
    default: return status >= 500 ? "Internal Error" : "Error";
  }
}

}  // namespace shell
