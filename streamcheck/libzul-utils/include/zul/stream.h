// CZulStream: the interface of every stream the factory makes.
//
// The five operations are declared in a fixed order and nothing may be
// inserted before them: programs built against this header call them by
// their position in the virtual table (type 0, end 1, getPacket 2,
// putPacket 3, releasePacket 4).  The destructor comes last and is protected:
// a stream is ended with end(), which releases it, never with delete.
#pragma once

#include "zul/cstring.h"
#include "zul/packet.h"

#include <utility>

class CZulStream {
public:
  // 0: the item type the stream was made from ("sin", "file_out", "mem").
  virtual const char *type() const = 0;
  // 1: ends the stream: flushes and closes what it holds and frees the
  // stream itself.  The pointer is invalid afterwards.
  virtual void end() = 0;
  // 2: the current packet, or null when none is available.  The stream keeps
  // ownership; the packet stays valid until releasePacket() or end().
  // Calling it again before releasePacket() returns the same packet.
  virtual CPacket_RTP *getPacket() = 0;
  // 3: hands a packet to the stream, which takes ownership of it in every
  // case (a stream that has no use for input frees it).  Null is ignored.
  virtual void putPacket(CPacket_RTP *packet) = 0;
  // 4: done with the packet obtained from getPacket(); the stream frees it.
  // Without a current packet it does nothing.
  virtual void releasePacket() = 0;

  // The item name the stream was made from.
  const CString &name() const { return m_name; }

protected:
  explicit CZulStream(CString name) : m_name(std::move(name)) {}
  virtual ~CZulStream() = default;

  CZulStream(const CZulStream &) = delete;
  CZulStream &operator=(const CZulStream &) = delete;

private:
  CString m_name;
};
