// A Beast body that keeps a request body in memory up to its first part
// (body_memory_part) and writes the rest to a spilled file as it arrives.
// Without a spill, or when the spill does not want the body, all of it stays
// in memory as with LargeStringBody; so does a chunked body once it grows past
// what the disk may hold. A write the disk refuses ends the read with
// `spill_failed`.
#pragma once

#include "shell/large_string_body.hpp"
#include "shell/spilled_body.hpp"

#include <boost/asio/buffer.hpp>
#include <boost/beast/core/error.hpp>
#include <boost/beast/http/message.hpp>
#include <boost/optional.hpp>
#include <boost/system/errc.hpp>

#include <cstdint>
#include <memory>
#include <string>

namespace silk::shell {

inline const boost::beast::error_code spill_failed =
    boost::system::errc::make_error_code(boost::system::errc::no_space_on_device);

struct SpillBody {
  struct value_type {
    std::string memory;                  // the body's first part, or all of it
    std::unique_ptr<SpilledBody> file;   // the rest, once opened
    std::function<std::unique_ptr<SpilledBody>()> open;  // opens `file`; empty: never
    std::size_t memory_part = body_memory_part;

    // The bytes of the body that are in memory now.
    std::size_t memory_bytes() const { return memory.size(); }
  };

  static std::uint64_t size(const value_type& body) { return body.memory.size(); }

  class reader {
   public:
    template <bool isRequest, class Fields>
    reader(boost::beast::http::header<isRequest, Fields>& header, value_type& body)
        : body_(body), memory_(header, body.memory) {}

    void init(const boost::optional<std::uint64_t>& length, boost::beast::error_code& ec) {
      ec = {};
      // What memory is reserved for: the whole of a body that stays there.
      if (length && (!body_.open || *length <= body_.memory_part)) memory_.init(length, ec);
    }

    template <class ConstBufferSequence>
    std::size_t put(const ConstBufferSequence& buffers, boost::beast::error_code& ec) {
      ec = {};
      const std::size_t size = boost::asio::buffer_size(buffers);
      if (!body_.file && body_.open && body_.memory.size() + size > body_.memory_part) open_file();
      if (body_.file && !body_.file->may_hold(body_.file->size() + size)) take_back_into_memory();
      if (!body_.file) return memory_.put(buffers, ec);
      for (auto it = boost::asio::buffer_sequence_begin(buffers); it != boost::asio::buffer_sequence_end(buffers);
           ++it) {
        const boost::asio::const_buffer buffer = *it;
        if (!body_.file->write({static_cast<const char*>(buffer.data()), buffer.size()})) {
          ec = spill_failed;
          return 0;
        }
      }
      return size;
    }

    void finish(boost::beast::error_code& ec) { ec = {}; }

   private:
    void open_file() {
      std::unique_ptr<SpilledBody> file = body_.open();
      body_.open = nullptr;
      if (!file || !file->wants_body()) return;
      if (!body_.memory.empty() && !file->write(body_.memory)) return;
      body_.memory = std::string();
      body_.file = std::move(file);
    }

    // A chunked body grown past what the disk may ever hold goes on in
    // memory, as a body of known length that size would have from the start.
    void take_back_into_memory() {
      if (body_.file->read_back(body_.memory)) body_.file.reset();
    }

    value_type& body_;
    LargeStringBody::reader memory_;
  };
};

}  // namespace silk::shell
