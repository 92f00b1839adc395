#!/usr/bin/env python3
"""A link that breaks: a TCP relay from 127.0.0.1:LISTEN-PORT (0: any free
one) to 127.0.0.1:TARGET-PORT that follows the HTTP responses coming back
and, once AFTER bytes of one response's body have passed, cuts that
connection there (forwards exactly AFTER body bytes, then closes both sides)
or, with --stall, stops forwarding and holds the connection open until the
client closes it. With --times N only the first N responses that reach
AFTER are treated so; later ones pass whole.

It prints its port on the first line, then a line "cut|stall BYTES" each
time it acts (BYTES: that response's body bytes forwarded). With --count
FILE it keeps there the bytes it has sent to clients in all (written
before the bytes go out, so a client that has them never reads less).
It ends after LIFETIME seconds at the most.

Usage: cutting_relay.py TARGET-PORT LIFETIME --after BYTES [--stall]
                        [--times N] [--listen PORT] [--count FILE]
"""
import argparse
import asyncio
import os
import re
import socket

BLOCK = 65536
HEADER_MAX = 65536
UPSTREAM_BUFFER = 65536


class Responses:
    """The responses of one connection as their bytes go by: how many of
    the next bytes may pass before a body reaches the relay's mark."""

    def __init__(self, relay):
        self.relay = relay
        self.head = b''
        self.left = None  # body bytes still to come; None while in a header, -1 until close
        self.body = 0  # body bytes of the current response passed so far
        self.armed = False

    def _start_body(self, head):
        status = re.match(rb'HTTP/1\.\d (\d{3})', head)
        length = re.search(rb'\r\ncontent-length:[ \t]*(\d+)', head, re.I)
        code = int(status.group(1)) if status else 0
        if code < 200 or code in (204, 304):
            self.left = 0
        else:
            self.left = int(length.group(1)) if length else -1
        self.body = 0
        self.armed = self.relay.arm()

    def passable(self, data):
        """(bytes of `data` that pass, whether the mark was reached there)."""
        at = 0
        while at < len(data):
            if self.left is None:
                self.head += data[at:]
                end = self.head.find(b'\r\n\r\n')
                if end < 0:
                    if len(self.head) > HEADER_MAX:
                        self.head = b''  # no HTTP header: passed as it comes
                    return len(data), False
                used = len(data) - at - (len(self.head) - end - 4)
                head = self.head[:end + 4]
                self.head = b''
                at += used
                self._start_body(head)
                continue
            if self.left == 0:
                self.left = None
                continue
            take = len(data) - at if self.left < 0 else min(self.left, len(data) - at)
            if self.armed:
                room = self.relay.after - self.body
                ends_at_mark = take == room and take == self.left
                if take >= room and not ends_at_mark:
                    self.body += room
                    return at + room, True
            self.body += take
            at += take
            if self.left > 0:
                self.left -= take
        return at, False


class Relay:
    def __init__(self, args):
        self.target = args.target_port
        self.after = args.after
        self.stall = args.stall
        self.times_left = args.times if args.times > 0 else None
        self.count_file = args.count
        self.sent = 0
        self.count()

    def arm(self):
        """Whether the next response is to be cut (or stalled) at the mark."""
        return self.times_left is None or self.times_left > 0

    def acted(self, body):
        if self.times_left is not None:
            self.times_left -= 1
        print('stall' if self.stall else 'cut', body, flush=True)

    def count(self):
        if self.count_file:
            temporary = self.count_file + '.new'
            with open(temporary, 'w') as f:
                f.write(f'{self.sent}\n')
            os.replace(temporary, self.count_file)

    async def to_client(self, server_reader, client_writer, client_closed):
        responses = Responses(self)
        while True:
            data = await server_reader.read(BLOCK)
            if not data:
                break
            n, reached = responses.passable(data)
            self.sent += n
            self.count()
            client_writer.write(data[:n])
            await client_writer.drain()
            if reached:
                self.acted(responses.body)
                if self.stall:
                    await client_closed.wait()
                return
        try:
            client_writer.write_eof()
        except OSError:
            pass

    async def connection(self, client_reader, client_writer):
        # A small receive buffer towards the server: what it counts as sent
        # stays close to what the relay passed on when it cuts.
        upstream = socket.socket()
        upstream.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, UPSTREAM_BUFFER)
        upstream.setblocking(False)
        try:
            await asyncio.get_running_loop().sock_connect(upstream, ('127.0.0.1', self.target))
            server_reader, server_writer = await asyncio.open_connection(sock=upstream,
                                                                         limit=BLOCK)
        except OSError:
            upstream.close()
            client_writer.close()
            return
        client_closed = asyncio.Event()

        async def to_server():
            try:
                while True:
                    data = await client_reader.read(BLOCK)
                    if not data:
                        break
                    server_writer.write(data)
                    await server_writer.drain()
                server_writer.write_eof()  # the server closes its side in turn
            except OSError:
                pass
            finally:
                client_closed.set()

        back = asyncio.ensure_future(self.to_client(server_reader, client_writer, client_closed))
        forth = asyncio.ensure_future(to_server())
        try:
            # The connection ends with the responses (cut, stalled until the
            # client left, or whole): what the client still sends goes nowhere.
            await back
        except OSError:
            pass
        forth.cancel()
        client_writer.close()  # after what was written
        server_writer.close()


async def main():
    parser = argparse.ArgumentParser()
    parser.add_argument('target_port', type=int)
    parser.add_argument('lifetime', type=float)
    parser.add_argument('--after', type=int, required=True)
    parser.add_argument('--stall', action='store_true')
    parser.add_argument('--times', type=int, default=0)
    parser.add_argument('--listen', type=int, default=0)
    parser.add_argument('--count')
    args = parser.parse_args()
    relay = Relay(args)
    server = await asyncio.start_server(relay.connection, '127.0.0.1', args.listen)
    print(server.sockets[0].getsockname()[1], flush=True)
    async with server:
        try:
            await asyncio.wait_for(server.serve_forever(), timeout=args.lifetime)
        except asyncio.TimeoutError:
            pass


if __name__ == '__main__':
    asyncio.run(main())
