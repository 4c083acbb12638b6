#!/usr/bin/env python3
"""A relay between the program and a PostgreSQL server's Unix socket, on a
loopback port of its own: loopback_relay.py PORTFILE SOCKET [silent].

It writes its port and process id to PORTFILE, then forwards every connection until a line
on its standard input says otherwise: "cut" resets every connection, as a
server that went down does; "drop" takes its network's loopback down, so
that no packet passes, as on a dropped route (run it under `unshare -n`).
With "silent" it takes connections and never forwards them."""
import os, select, socket, struct, subprocess, sys

listener = socket.socket()
listener.bind(("127.0.0.1", 0))
listener.listen(16)
with open(sys.argv[1] + ".part", "w") as f:
    f.write("%d %d" % (listener.getsockname()[1], os.getpid()))
os.rename(sys.argv[1] + ".part", sys.argv[1])
forward = len(sys.argv) < 4
peer = {}
while True:
    ready, _, _ = select.select([sys.stdin, listener] + list(peer), [], [])
    for s in ready:
        if s is sys.stdin:
            line = sys.stdin.readline().strip()
            if line == "cut":
                for c in peer:
                    c.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
                    c.close()
                peer = {}
            elif line == "drop":
                subprocess.run(["ip", "link", "set", "lo", "down"], check=True)
            else:
                sys.exit(0)
        elif s is listener:
            client, _ = listener.accept()
            if forward:
                server = socket.socket(socket.AF_UNIX)
                server.connect(sys.argv[2])
                peer[client], peer[server] = server, client
            else:
                peer[client] = None
        elif s in peer:
            data = s.recv(65536)
            if peer[s] is not None and data:
                peer[s].sendall(data)
            elif not data:
                other = peer.pop(s)
                s.close()
                if other is not None:
                    peer.pop(other, None)
                    other.close()
