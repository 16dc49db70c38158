// A Beast body that hands each piece of a request body to a BodySink as it
// arrives and keeps none of it. A sink that refuses a piece ends the read
// with `sink_refused`.
#pragma once

#include "shell/body_sink.hpp"

#include <boost/asio/buffer.hpp>
#include <boost/beast/core/error.hpp>
#include <boost/beast/http/message.hpp>
#include <boost/optional.hpp>
#include <boost/system/errc.hpp>

#include <cstdint>

namespace silk::shell {

inline const boost::beast::error_code sink_refused =
    boost::system::errc::make_error_code(boost::system::errc::operation_canceled);

struct SinkBody {
  using value_type = BodySink*;

  static std::uint64_t size(const value_type&) { return 0; }

  class reader {
   public:
    template <bool isRequest, class Fields>
    reader(boost::beast::http::header<isRequest, Fields>&, value_type& sink) : sink_(sink) {}

    void init(const boost::optional<std::uint64_t>&, boost::beast::error_code& ec) { ec = {}; }

    template <class ConstBufferSequence>
    std::size_t put(const ConstBufferSequence& buffers, boost::beast::error_code& ec) {
      ec = {};
      std::size_t taken = 0;
      for (auto it = boost::asio::buffer_sequence_begin(buffers); it != boost::asio::buffer_sequence_end(buffers);
           ++it) {
        const boost::asio::const_buffer buffer = *it;
        if (!sink_->write({static_cast<const char*>(buffer.data()), buffer.size()})) {
          ec = sink_refused;
          return taken;
        }
        taken += buffer.size();
      }
      return taken;
    }

    void finish(boost::beast::error_code& ec) { ec = {}; }

   private:
    value_type& sink_;
  };
};

}  // namespace silk::shell
