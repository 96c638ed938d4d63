#!/usr/bin/env bash
# A throwaway directory server for the tests: Debian's slapd in a temporary folder on a free
# local port, plain ldap:// that refuses every operation before StartTLS, with a CA and a
# server certificate made for this run. The tree holds a reading service account, users in
# every state the login must tell apart, clerks to import, and four groups.
#   ldap-test-server.sh start   prints the settings on stdout, one line of key=value
#   ldap-test-server.sh stop DIR
set -euo pipefail
case "${1:-}" in
start)
  dir=$(mktemp -d /tmp/velmora-ldap.XXXXXX)
  chmod 700 "$dir"
  base="dc=velmora,dc=test"
  # Passwords of this run only: nothing in the repository opens the directory.
  readerpw=$(openssl rand -hex 12)
  userpw="U$(openssl rand -hex 8)!"
  adminpw=$(openssl rand -hex 12)

  (
    cd "$dir"
    openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj "/CN=Velmora test CA" \
      -keyout ca.key -out ca.crt 2>/dev/null
    openssl req -newkey rsa:2048 -nodes -subj "/CN=localhost" \
      -keyout server.key -out server.csr 2>/dev/null
    printf 'subjectAltName=DNS:localhost,IP:127.0.0.1\n' >san.ext
    openssl x509 -req -in server.csr -CA ca.crt -CAkey ca.key -CAcreateserial -days 2 \
      -extfile san.ext -out server.crt 2>/dev/null
    # An authority the server's certificate does not chain to.
    openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj "/CN=Unrelated test CA" \
      -keyout other-ca.key -out other-ca.crt 2>/dev/null
  )

  hash() { slappasswd -s "$1"; }
  mkdir "$dir/db"
  cat >"$dir/slapd.conf" <<EOF
include /etc/ldap/schema/core.schema
include /etc/ldap/schema/cosine.schema
include /etc/ldap/schema/inetorgperson.schema
include /etc/ldap/schema/nis.schema
modulepath /usr/lib/ldap
moduleload back_mdb
moduleload ppolicy
pidfile $dir/slapd.pid
argsfile $dir/slapd.args
TLSCACertificateFile $dir/ca.crt
TLSCertificateFile $dir/server.crt
TLSCertificateKeyFile $dir/server.key
security tls=1
database mdb
maxsize 16777216
suffix "$base"
rootdn "cn=admin,$base"
rootpw $(hash "$adminpw")
directory $dir/db
overlay ppolicy
ppolicy_default "cn=default,ou=policies,$base"
ppolicy_use_lockout
access to attrs=userPassword by anonymous auth by * none
access to * by dn.exact="cn=reader,$base" read by self read by users search by * none
EOF

  # An account other than the reader may find entries but read only its own.
  # Locked: a lock time of its own; disabled: the time that means "until an administrator
  # unlocks"; expired: an end of validity in the past.
  entry() {  # uid as a DN writes it, uid, full name, extra lines
    printf 'dn: uid=%s,ou=people,%s\nobjectClass: inetOrgPerson\nuid: %s\ncn: %s\nsn: %s\ndescription: test account\nuserPassword: %s\n%s\n\n' \
      "$1" "$base" "$2" "$3" "$2" "$(hash "$userpw")" "${4:-}"
  }
  meta='uid=star*(x)\5c,ou=people,'"$base"
  {
    printf 'dn: %s\nobjectClass: dcObject\nobjectClass: organization\ndc: velmora\no: Velmora test\n\n' "$base"
    for ou in people groups policies; do
      printf 'dn: ou=%s,%s\nobjectClass: organizationalUnit\nou: %s\n\n' "$ou" "$base" "$ou"
    done
    printf 'dn: cn=default,ou=policies,%s\nobjectClass: device\nobjectClass: pwdPolicy\ncn: default\npwdAttribute: userPassword\npwdLockout: TRUE\npwdMaxFailure: 50\n\n' "$base"
    printf 'dn: cn=reader,%s\nobjectClass: organizationalRole\nobjectClass: simpleSecurityObject\ncn: reader\nuserPassword: %s\n\n' "$base" "$(hash "$readerpw")"
    entry alice alice "Alice Driver"
    entry disabled disabled "Dana Disabled" "pwdAccountLockedTime: 000001010000Z"
    entry locked locked "Lee Locked" "pwdAccountLockedTime: 20260101000000Z"
    entry expired expired "Eve Expired" "pwdEndTime: 20200101000000Z"
    entry 'star*(x)\5c' 'star*(x)\' "Meta Characters"
    entry nogroups nogroups "Noel Nogroups"
    printf 'dn: cn=Drivers,ou=groups,%s\nobjectClass: groupOfNames\ncn: Drivers\nmember: uid=alice,ou=people,%s\nmember: %s\n\n' "$base" "$base" "$meta"
    printf 'dn: cn=Cashiers,ou=groups,%s\nobjectClass: groupOfNames\ncn: Cashiers\nmember: uid=alice,ou=people,%s\n\n' "$base" "$base"
    # For browsing and importing: five clerks in a group with a description, and a group of
    # account names.
    members=""
    for n in 1 2 3 4 5; do
      entry "clerk$n" "clerk$n" "Clerk Number$n"
      members+="member: uid=clerk$n,ou=people,$base"$'\n'
    done
    printf 'dn: cn=Clerks,ou=groups,%s\nobjectClass: groupOfNames\ncn: Clerks\ndescription: Front desk staff\n%s\n' "$base" "$members"
    printf 'dn: cn=Mechanics,ou=groups,%s\nobjectClass: posixGroup\ncn: Mechanics\ngidNumber: 5001\nmemberUid: clerk1\nmemberUid: clerk2\n\n' "$base"
  } >"$dir/tree.ldif"
  slapadd -q -f "$dir/slapd.conf" -l "$dir/tree.ldif" >"$dir/slapadd.log" 2>&1 ||
    { cat "$dir/slapadd.log" >&2; exit 1; }

  # A free port: the first of a few random ones slapd can bind.
  for _ in $(seq 1 20); do
    port=$(( 20000 + RANDOM % 20000 ))
    if slapd -f "$dir/slapd.conf" -h "ldap://127.0.0.1:$port/" >"$dir/slapd.log" 2>&1; then
      for _ in $(seq 1 50); do
        [ -s "$dir/slapd.pid" ] && break
        sleep 0.1
      done
      if [ -s "$dir/slapd.pid" ]; then
        echo "uri=ldap://127.0.0.1:$port ca=$dir/ca.crt base=$base reader=cn=reader,$base readerpw=$readerpw userpw=$userpw dir=$dir"
        exit 0
      fi
    fi
  done
  echo "slapd did not start; see $dir/slapd.log" >&2
  exit 1
  ;;
stop)
  dir="${2:?folder}"
  case "$dir" in /tmp/velmora-ldap.*) ;; *) echo "refusing to remove $dir" >&2; exit 2 ;; esac
  if [ -s "$dir/slapd.pid" ]; then
    pid=$(cat "$dir/slapd.pid")
    kill "$pid" 2>/dev/null || true
    for _ in $(seq 1 50); do
      kill -0 "$pid" 2>/dev/null || break
      sleep 0.1
    done
  fi
  rm -rf "$dir"
  ;;
*) echo "usage: $0 start | stop DIR" >&2; exit 2 ;;
esac
