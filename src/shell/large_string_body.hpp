// A Beast body that reads a request body into a std::string whose room comes
// in huge pages for large bodies. The announced length is reserved untouched
// and made resident a piece ahead of the bytes that arrive: a body that says
// it is large but sends little holds little.
#pragma once

#include "support/large_buffer.hpp"

#include <boost/asio/buffer.hpp>
#include <boost/beast/core/error.hpp>
#include <boost/beast/http/message.hpp>
#include <boost/optional.hpp>

#include <algorithm>
#include <cstdint>
#include <string>

namespace silk::shell {

struct LargeStringBody {
  using value_type = std::string;

  static std::uint64_t size(const value_type& body) { return body.size(); }

  class reader {
   public:
    template <bool isRequest, class Fields>
    reader(boost::beast::http::header<isRequest, Fields>&, value_type& body) : body_(body) {}

    void init(const boost::optional<std::uint64_t>& length, boost::beast::error_code& ec) {
      ec = {};
      if (length) body_.reserve(static_cast<std::size_t>(*length));
    }

    template <class ConstBufferSequence>
    std::size_t put(const ConstBufferSequence& buffers, boost::beast::error_code& ec) {
      ec = {};
      const std::size_t size = boost::asio::buffer_size(buffers);
      const std::size_t before = body_.size();
      if (before + size > body_.capacity()) {
        support::reserve_large(body_, std::max(before + size, 2 * before));
        resident_ = body_.capacity();
      } else if (before + size > resident_ && before + size > small_body) {
        resident_ = std::min(body_.capacity(), before + size + resident_step);
        support::fault_in_large(body_, before, resident_);
      }
      // Appended, not resized and copied over: each byte of a large body is
      // written once.
      for (auto it = boost::asio::buffer_sequence_begin(buffers); it != boost::asio::buffer_sequence_end(buffers);
           ++it) {
        const boost::asio::const_buffer buffer = *it;
        body_.append(static_cast<const char*>(buffer.data()), buffer.size());
      }
      return size;
    }

    void finish(boost::beast::error_code& ec) { ec = {}; }

   private:
    // Below this a body is faulted in page by page, as it is written.
    static constexpr std::size_t small_body = 4 << 20;
    static constexpr std::size_t resident_step = 4 << 20;

    value_type& body_;
    std::size_t resident_ = 0;  // the room made resident ahead of the bytes
  };
};

}  // namespace silk::shell
