// Every message a conversion can answer with instead of a converted file.
#pragma once

#include <string_view>

namespace silk::conversion::reply_text {

// The conversion texts serve as a step's failure reply, and the last step's text is also the
// plan's reply for an unreadable result. They are views of string literals, valid for the whole
// program, so plans kept in static storage can refer to them.
inline constexpr std::string_view bad_request = "参数错误!";
inline constexpr std::string_view bad_base64 = "转码失败!";
inline constexpr std::string_view unsupported_type = "音乐格式不支持!";
inline constexpr std::string_view write_failed = "写文件失败!";
inline constexpr std::string_view silk_to_pcm_failed = "silk转pcm失败!";
inline constexpr std::string_view pcm_to_mp3_failed = "pcm转mp3失败!";
inline constexpr std::string_view pcm_to_wav_failed = "pcm转wav失败!";
inline constexpr std::string_view mp3_to_pcm_failed = "Mp3转pcm失败!";
inline constexpr std::string_view wav_to_pcm_failed = "wav转pcm失败!";
inline constexpr std::string_view pcm_to_silk_failed = "pcm转silk失败!";

}  // namespace silk::conversion::reply_text
