# nginx for the scripts and benchmarks that serve through it, started by
# them as the test user on loopback with everything in one scratch folder.

# nginx_config_head FOLDER WORKERS CONNECTIONS ACCESS_LOG: the start of an
# nginx.conf whose pid, logs and temporary folders all lie in FOLDER, up to
# and inside the open "http {" block (the caller adds its upstreams and
# servers and closes it). The workers run as the test user too: a master
# started by root would hand them to "nobody", who may not read the scratch
# folder. ACCESS_LOG is a file, or "off".
nginx_config_head() {
  local folder=$1 workers=$2 connections=$3 access=$4
  cat <<CONF
daemon off;
user $(id -un) $(id -gn);
worker_processes $workers;
pid $folder/nginx.pid;
error_log $folder/error.log;
events { worker_connections $connections; }
http {
  access_log $access;
  client_body_temp_path $folder/body;
  proxy_temp_path $folder/proxy;
  fastcgi_temp_path $folder/fastcgi;
  uwsgi_temp_path $folder/uwsgi;
  scgi_temp_path $folder/scgi;
CONF
}
