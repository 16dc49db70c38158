# The service in a container. Build: docker build -t silkbridge .
# (podman: podman build --format docker -t silkbridge . keeps the health check)
# Run:   docker run -d -p 9098:9098 silkbridge   (or: docker compose up, with compose.yaml)
# Files: docker run --rm -v "$PWD/backup:/data" --entrypoint silkbridge-convert silkbridge /data
#        (silkbridge-convert, the command for files and folders; the image's user, uid 10001, writes there)
#
# The build stage makes the Debian package (scripts/package.sh); the runtime
# stage installs it on a bare Debian and adds the user and the working
# directory. No compiler, npm or header reaches the runtime stage.
ARG BASE=debian:bookworm-slim

FROM ${BASE} AS build
ENV DEBIAN_FRONTEND=noninteractive \
    CMAKE_C_COMPILER_LAUNCHER=ccache \
    CMAKE_CXX_COMPILER_LAUNCHER=ccache \
    CCACHE_DIR=/root/.cache/ccache \
    CCACHE_BASEDIR=/src \
    SILKBRIDGE_FFMPEG_CACHE=/var/cache/silkbridge
# Behind a TLS-intercepting proxy, npm needs the proxy's CA: mount a bundle
# and name it, e.g. --volume /etc/ssl/certs/ca-certificates.crt:/run/build-ca.crt:ro
# --build-arg NODE_EXTRA_CA_CERTS=/run/build-ca.crt
ARG NODE_EXTRA_CA_CERTS=
WORKDIR /src
COPY scripts/package.sh scripts/install-packages.sh scripts/
RUN scripts/package.sh --dependencies-only \
 && apt-get install -y -q --no-install-recommends ccache \
 && rm -rf /var/lib/apt/lists/*
COPY scripts/ scripts/
# The lean ffmpeg build is cached across image builds; the copy taken out of
# the cache stays in this layer. Debian's own ffmpeg (the fallback) is named
# as it is, so that the package then depends on it.
RUN --mount=type=cache,target=/var/cache/silkbridge \
    ffmpeg=$(scripts/lean-ffmpeg.sh) \
 && if dpkg-query --search "$ffmpeg" >/dev/null 2>&1; then echo "$ffmpeg" >/opt/ffmpeg-path; \
    else install -D "$ffmpeg" /opt/lean-ffmpeg/ffmpeg && echo /opt/lean-ffmpeg/ffmpeg >/opt/ffmpeg-path; fi
COPY . .
RUN --mount=type=cache,target=/root/.cache/ccache \
    deb=$(SILKBRIDGE_FFMPEG=$(cat /opt/ffmpeg-path) scripts/package.sh) \
 && rm -rf build-package \
 && cd dist && sha256sum "$(basename "$deb")" >package.sha256

FROM ${BASE}
ENV DEBIAN_FRONTEND=noninteractive
# The checksum of the package this image holds. Copying it also tells a layer
# cache that ignores bind-mounted files (podman's) that the package changed.
COPY --from=build /src/dist/package.sha256 /usr/share/silkbridge/package.sha256
RUN --mount=type=bind,from=build,source=/src/dist,target=/tmp/dist \
    apt-get update -q \
 && apt-get install -y -q --no-install-recommends /tmp/dist/silkbridge_*.deb \
 && apt-get clean \
 && rm -rf /var/lib/apt/lists/* /var/log/apt/* /var/log/dpkg.log /var/cache/debconf/*-old /var/lib/dpkg/*-old \
 && groupadd --system --gid 10001 silkbridge \
 && useradd --system --uid 10001 --gid 10001 --home-dir /var/lib/silkbridge --no-create-home \
      --shell /usr/sbin/nologin silkbridge \
 && install -d -o 10001 -g 10001 -m 0750 /var/lib/silkbridge \
 && for tool in decoder encoder ffmpeg; do ln -s /usr/lib/silkbridge/$tool /var/lib/silkbridge/$tool; done
WORKDIR /var/lib/silkbridge
USER 10001
# The admin listener (metrics, /livez, /readyz) on every address of the
# container; publish 9099 only to what scrapes or probes it.
ENV SILKBRIDGE_ADMIN_LISTEN=0.0.0.0:9099
EXPOSE 9098 9099
STOPSIGNAL SIGTERM
# Asks /readyz on the admin port with bash alone (the image has no curl);
# admin requests print no request log line.
HEALTHCHECK --interval=30s --timeout=3s --start-period=5s --retries=3 \
    CMD ["bash", "-c", "exec 3<>/dev/tcp/127.0.0.1/9099 && printf 'GET /readyz HTTP/1.0\\r\\n\\r\\n' >&3 && read -r -t 3 version status rest <&3 && [ \"$status\" = 200 ]"]
ENTRYPOINT ["/usr/lib/silkbridge/silkbridge-start"]
