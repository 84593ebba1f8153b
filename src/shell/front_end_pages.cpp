/*
 * Builds the answer to one request path from the embedded table: lookup, decompression and content
 * type. Only HTML pages get a policy, made from the configured directives plus the page's script
 * hashes.
 */
#include "shell/front_end_pages.h"

namespace lumvane::shell {

Result<PageAnswer> answer_front_end_request(const AppContext& context, std::string_view path) {
  const EmbeddedFile* file = find_asset(*context.assets, path);
  if (!file) return Error{"the front-end has no entry page"};
  auto body = decompress_asset(*file);
  if (!body) return body.error();
  PageAnswer answer;
  answer.key = std::string(file->key);
  answer.content_type = std::string(content_type_for(file->key));
  answer.body = std::move(*body);
  // Other types keep an empty policy, which means no header is sent.
  if (answer.content_type == "text/html") {
    answer.policy = policy_header_value(
        with_script_hashes(context.config.csp, page_script_hashes(*context.assets, file->key)));
  }
  return answer;
}

}  // namespace lumvane::shell
